#!/usr/bin/env bash
# Writes the PSD files of this folder with other programs: ImageMagick's convert and GIMP in
# batch mode. Run from anywhere; the files are committed, so the tests read the same bytes.
set -euo pipefail
cd "$(dirname "$0")"

# The first image of a list is the merged image, the rest are layers.
layered() {
  convert -size 6x4 xc:white \
    \( -size 6x4 gradient:red-blue -set label grad \) \
    \( -size 3x2 xc:"rgba(10,200,30,0.5)" -set label half -repage +2+1 \) "$@"
}
layered -depth 8 -compress None im-layered-raw8.psd
layered -depth 8 -compress RLE im-layered-rle8.psd
layered im-layered-16.psd
convert -size 6x4 gradient:red-blue -depth 8 -compress None im-flat-raw8.psd
convert -size 6x4 gradient:red-blue -depth 8 -compress RLE im-flat-rle8.psd

# GIMP: a background, a smaller layer moved to (2, 3) and a hidden multiply layer at 60 %.
gimp -i -n -d -f -b '
(let* ((img (car (gimp-image-new 8 6 RGB)))
       (back (car (gimp-layer-new img 8 6 RGBA-IMAGE "Back" 100 LAYER-MODE-NORMAL)))
       (moved (car (gimp-layer-new img 3 2 RGBA-IMAGE "Moved" 100 LAYER-MODE-NORMAL)))
       (hidden (car (gimp-layer-new img 8 6 RGBA-IMAGE "Hidden" 60 LAYER-MODE-MULTIPLY))))
  (gimp-image-insert-layer img back 0 -1)
  (gimp-image-insert-layer img moved 0 -1)
  (gimp-image-insert-layer img hidden 0 -1)
  (gimp-context-set-foreground (list 200 100 50))
  (gimp-drawable-fill back FILL-FOREGROUND)
  (gimp-drawable-set-pixel back 0 0 4 (vector 1 2 3 255))
  (gimp-context-set-foreground (list 10 20 30))
  (gimp-drawable-fill moved FILL-FOREGROUND)
  (gimp-drawable-set-pixel moved 2 1 4 (vector 40 50 60 128))
  (gimp-layer-set-offsets moved 2 3)
  (gimp-drawable-fill hidden FILL-WHITE)
  (gimp-item-set-visible hidden FALSE)
  (file-psd-save RUN-NONINTERACTIVE img back "gimp-layered.psd" "gimp-layered.psd" 1 0))' \
  -b '(gimp-quit 0)' >/dev/null 2>&1
