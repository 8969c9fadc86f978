#!/usr/bin/env bash
# The floors of the source tree and which way their #include lines may point:
#   platform/   sees no engine folder
#   core/       sees platform/; of layers/ and render/ only the records it truly shares (listed below)
#   script/ layers/ render/ media/   see core/ and each other
#   app/        sees everything; nothing of the engine, tools, fuzz targets or the demo includes app/
# Only platform/ includes the outside libraries (SDL, FreeType, the codecs, ...).
# Prints every include that breaks a rule and exits 1; exits 0 when the tree keeps them all.
set -euo pipefail
cd "$(dirname "$0")/.."

# Crossings from core/ up into layers/ or render/, each a decision: "file include".
allowed_core_crossings=(
  # The screen windows hold their pictures as layer records, show a layer set and reset its dirty state.
  "core/windows/screen_window.cpp layers/cg_layer.h"
  "core/windows/screen_window.cpp layers/layer_tree.h"
  "core/windows/screen_window.cpp render/dirty_rect.h"
)

failures=0
fail() {
  echo "layering: $1"
  failures=$((failures + 1))
}

# Lines "file:include" of every quoted #include under the given folders.
includes_of() {
  grep -rHo --include='*.h' --include='*.cpp' --include='*.c' --include='*.def' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$@" 2>/dev/null |
    sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"$/:\1/' || true
}

while IFS=: read -r file inc; do
  [[ -z "$file" ]] && continue
  case "$inc" in
    core/* | script/* | layers/* | render/* | media/* | app/*) fail "$file includes $inc (platform/ sees no engine folder)" ;;
  esac
done < <(includes_of platform)

while IFS=: read -r file inc; do
  [[ -z "$file" ]] && continue
  case "$inc" in
    script/* | media/* | app/*) fail "$file includes $inc (core/ sees only platform/ and core/)" ;;
    layers/* | render/*)
      ok=0
      for pair in "${allowed_core_crossings[@]}"; do
        [[ "$pair" == "$file $inc" ]] && ok=1
      done
      [[ $ok == 1 ]] || fail "$file includes $inc (a crossing from core/ that is not listed in $0)"
      ;;
  esac
done < <(includes_of core)

while IFS=: read -r file inc; do
  [[ -z "$file" ]] && continue
  case "$inc" in
    app/*) fail "$file includes $inc (nothing but app/ itself, tests and benchmarks includes app/)" ;;
  esac
done < <(includes_of core script layers render media platform tools fuzz demo)

# Outside libraries only through platform/.
while IFS= read -r line; do
  fail "$line (outside libraries are reached through platform/)"
done < <(grep -rHn --include='*.h' --include='*.cpp' -E \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(SDL|ft2build|freetype/|fontconfig/|iconv|zlib|libdeflate|snappy|png|spng|jpeglib|webp/|vorbis/|ogg/|theora/|libav|libsw|gsm|mpg123|lame)' \
  core script layers render media app || true)

# core/ is split into areas: no source file at its top level.
while IFS= read -r f; do
  fail "$f sits at the top of core/ (core/ keeps its files in area folders)"
done < <(find core -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \))

if ((failures > 0)); then
  echo "layering: $failures include(s) break the floors"
  exit 1
fi
echo "layering: every include points down"
