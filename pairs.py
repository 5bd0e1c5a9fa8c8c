import sys
for a in range(0x80, 0x100):
  for b in range(1, 0x100):
    try: s = bytes((a, b)).decode('cp949')
    except Exception: continue
    if len(s) == 1 and ord(s) < 0x10000: print(a * 256 + b, ord(s))
