#!/bin/bash
# The station directory's set-up (hamstation --setup): what a first run makes, what a later run
# keeps of the user's (edited files, a program of their own, a QUILL.EXE that QINSTALL changed)
# and what it mends (a link whose program is gone, QUILL.EXE while still the copy made here);
# then the same from an installed copy (cmake --install into a scratch prefix).
#
# Usage: station_setup.sh <hamstation.sh> <data dir> <build dir> [plain|sanitized]
set -u
hamstation=$(realpath "$1")
data=$(realpath "$2")
build=$(realpath "$3")
# A sanitizer build keeps its source paths for its reports, stripped or not: not a build anyone
# installs, so only a plain one is held to naming no tree.
kind=${4:-plain}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
links_to() { [ -L "$1" ] && [ "$(readlink "$1")" = "$2" ]; }

# A build of four programs (and the simulator), listed as the build lists them.
bin="$work/bin"
mkdir -p "$bin"
for p in paklink ditdah logbook quill tncsim; do
  printf '#!/bin/sh\necho %s\n' "$p" >"$bin/$p"
  chmod +x "$bin/$p"
  echo "$p ${p}_target $bin/$p" >>"$work/programs.txt"
done
setup() { sh "$hamstation" --setup --list "$work/programs.txt" --data "$data" "$work/st"; }
st="$work/st"

out=$(setup) || fail "first set-up ended with $?"
for p in PAKLINK DITDAH LOGBOOK; do
  links_to "$st/$p.EXE" "$bin/$(echo $p | tr A-Z a-z)" || fail "$p.EXE: $(ls -l "$st/$p.EXE" 2>&1)"
done
[ -f "$st/QUILL.EXE" ] && [ ! -L "$st/QUILL.EXE" ] && cmp -s "$st/QUILL.EXE" "$bin/quill" ||
  fail "QUILL.EXE is not a copy of the editor: $(ls -l "$st/QUILL.EXE" 2>&1)"
for f in PAKLINK.CFG DITDAH.CFG; do cmp -s "$st/$f" "$data/$f" || fail "$f is not the default file"; done
echo "$out" | grep -q "not built yet: SEEDTBL.EXE TRAFMSG.EXE QINSTALL.EXE" || fail "first set-up said: $out"
[ -e "$st/TNCSIM.EXE" ] || [ -e "$st/tncsim" ] && fail "the simulator is in the station"

# The user's changes, a build that moved away under one link, and a new editor build.
echo "WPM=30" >"$st/DITDAH.CFG"
rm "$st/LOGBOOK.EXE"
printf '#!/bin/sh\necho mine\n' >"$st/LOGBOOK.EXE"
ln -sf "$work/gone/paklink" "$st/PAKLINK.EXE"
echo "# rebuilt" >>"$bin/quill"
out=$(setup) || fail "second set-up ended with $?"
[ "$(cat "$st/DITDAH.CFG")" = "WPM=30" ] || fail "an edited DITDAH.CFG was replaced"
grep -q mine "$st/LOGBOOK.EXE" && [ ! -L "$st/LOGBOOK.EXE" ] || fail "the user's LOGBOOK.EXE was replaced"
links_to "$st/PAKLINK.EXE" "$bin/paklink" || fail "a dangling PAKLINK.EXE was not made again"
cmp -s "$st/QUILL.EXE" "$bin/quill" || fail "QUILL.EXE, unchanged since it was copied, was not brought up to date"
echo "$out" | grep -q ": made PAKLINK.EXE$" || fail "a second set-up said: $out"

# QINSTALL rewrote the station's editor: a newer build leaves it alone.
printf 'X' >>"$st/QUILL.EXE"
cp "$st/QUILL.EXE" "$work/configured"
echo "# rebuilt again" >>"$bin/quill"
setup >/dev/null || fail "third set-up ended with $?"
cmp -s "$st/QUILL.EXE" "$work/configured" || fail "a QUILL.EXE changed by QINSTALL was replaced"

# No directory named: the usage, nothing made.
sh "$hamstation" --setup >/dev/null 2>"$work/err"
[ "$?" = 2 ] && grep -q "^usage: hamstation" "$work/err" || fail "no directory: $(cat "$work/err")"

# An installed copy: programs in bin/, stripped, with their DOS names as links, the files in
# share/, the script beside them setting up a station from there.
prefix="$work/prefix"
if cmake --install "$build" --prefix "$prefix" >"$work/install.out" 2>&1; then
  while read -r name _ _; do
    case $name in
      paklink | ditdah | logbook | seedtbl | trafmsg | quill | qinstall)
        dos="$(echo "$name" | tr a-z A-Z).EXE"
        [ -x "$prefix/bin/$name" ] || fail "installed: no bin/$name"
        # Stripped: no symbols, no debug information, nothing naming the build or source tree.
        readelf -S "$prefix/bin/$name" | grep -Eq '\.(symtab|debug_)' && fail "installed: bin/$name is not stripped"
        [ "$kind" = plain ] && grep -aqF -e "$build" -e "$(dirname "$data")" "$prefix/bin/$name" &&
          fail "installed: bin/$name names the build tree"
        links_to "$prefix/bin/$dos" "$name" || fail "installed: bin/$dos: $(ls -l "$prefix/bin/$dos" 2>&1)"
        ;;
    esac
  done <"$build/programs.txt"
  [ -x "$prefix/libexec/hamsuite/tncsim" ] || fail "installed: no simulator in libexec/hamsuite"
  for f in PAKLINK.CFG DITDAH.CFG; do
    cmp -s "$prefix/share/hamsuite/$f" "$data/$f" || fail "installed: share/hamsuite/$f"
  done
  "$prefix/bin/hamstation" --setup "$work/home-station" >/dev/null || fail "installed set-up ended with $?"
  links_to "$work/home-station/PAKLINK.EXE" "$prefix/bin/paklink" ||
    fail "installed set-up: PAKLINK.EXE: $(ls -l "$work/home-station/PAKLINK.EXE" 2>&1)"
  cmp -s "$work/home-station/PAKLINK.CFG" "$data/PAKLINK.CFG" || fail "installed set-up: PAKLINK.CFG"
else
  fail "cmake --install: $(cat "$work/install.out")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "station set-up: made, kept, mended; installed copy"
