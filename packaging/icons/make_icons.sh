#!/usr/bin/env bash
# Draws the PNG sizes of the program's icon from the same shapes as quotedesk.svg (ImageMagick;
# not needed to build). Run from this folder after changing the drawing.
set -euo pipefail
for n in 16 24 32 48 64 128 256; do
  s() { echo "scale=2; $1 * $n / 256" | bc; }
  convert -size "${n}x${n}" xc:none \
    -fill '#2563eb' -draw "roundrectangle $(s 16),$(s 16) $(s 240),$(s 240) $(s 40),$(s 40)" \
    -fill '#ffffff' -draw "roundrectangle $(s 72),$(s 44) $(s 184),$(s 212) $(s 10),$(s 10)" \
    -fill '#2563eb' \
    -draw "rectangle $(s 94),$(s 84) $(s 162),$(s 94)" \
    -draw "rectangle $(s 94),$(s 108) $(s 162),$(s 118)" \
    -draw "rectangle $(s 94),$(s 132) $(s 162),$(s 142)" \
    -draw "rectangle $(s 94),$(s 156) $(s 138),$(s 166)" \
    "quotedesk-${n}.png"
done
