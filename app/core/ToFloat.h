// Fast, lenient text-to-float conversion for model readers, reflected float fields and
// numeric entry boxes. Safe on any NUL-terminated text.
#pragma once

// The float written at the start of Text: leading white space, an optional sign, digits
// with '.' or ',' as the decimal separator, an optional exponent ('e' or 'E', a sign, digits;
// "7e" reads as 7). Whatever follows the number is ignored. Never depends on the locale.
// Failure is reported only through errno, set to ERANGE when no digit is found (result 0),
// on overflow (result ±infinity) and on underflow of a non-zero value (result ±0); errno is
// left alone otherwise. The result is within one unit in the last place of strtof's.
float ToFloat(const char *Text);
// The same, also answering in End where reading stopped: just past the number, or Text itself
// when no digit was found.
float ToFloat(const char *Text, const char **End);
