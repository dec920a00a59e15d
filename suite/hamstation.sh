#!/bin/sh
# hamstation: sets up a station directory and starts PAKLINK, or another of its programs, in it.
#
#   hamstation [--setup] [--program NAME] DIR [the program's arguments...]
#
# The directory gets the suite's programs under their DOS names (PAKLINK.EXE ... links to the
# programs; QUILL.EXE a copy, since QINSTALL rewrites it in place) and the default configuration
# files, which name the station's own programs. Nothing already there is replaced: a file or link
# of the user's stays as it is; only a link whose program is gone is made again, and QUILL.EXE is
# brought up to date only while it is still the copy made here. With --setup it stops there.
#
# PAKLINK then runs in the directory, on PC_COM1 when that is set, otherwise on the TNC simulator
# through a pseudo-terminal; the simulator ends with PAKLINK. --program names another of the
# station's programs (ditdah, logbook, seedtbl, trafmsg, quill, qinstall) to run there instead.
# PAKLINK's and DITDAH's normal end (exit status 1 after "Exit to DOS") is reported as 0.
#
# Where the programs are: beside this script (an installed copy: bin/, the simulator in
# libexec/hamsuite/, the files in share/hamsuite/), or as the build lists them:
#   --list FILE   the build's list of programs ("name target path" lines)
#   --data DIR    the default configuration files
set -u

here=$(dirname "$(readlink -f "$0")")
list=""
data="$here/../share/hamsuite"
setup_only=0
run=paklink
while [ $# -gt 0 ]; do
  case $1 in
    --list) list=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --setup) setup_only=1; shift ;;
    --program) run=${2-}; shift; [ $# -gt 0 ] && shift ;;
    --) shift; break ;;
    -*) echo "hamstation: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  echo "usage: hamstation [--setup] [--program NAME] DIR [the program's arguments...]" >&2
  exit 2
fi
station_programs="paklink ditdah logbook seedtbl trafmsg quill qinstall"
case " $station_programs " in
  *" $run "*) ;;
  *) echo "hamstation: $run is not one of the station's programs ($station_programs)" >&2; exit 2 ;;
esac
station=$1
shift
if [ -n "$list" ]; then
  list=$(readlink -f "$list") || exit 1
fi

# program <name>: the path of one of the suite's programs, or nothing when it is not built.
program() {
  if [ -n "$list" ]; then
    while read -r name _target path; do
      [ "$name" = "$1" ] && [ -x "$path" ] && { echo "$path"; return; }
    done <"$list"
  elif [ -x "$here/$1" ]; then
    echo "$here/$1"
  elif [ -x "$here/../libexec/hamsuite/$1" ]; then
    echo "$here/../libexec/hamsuite/$1"
  fi
}

mkdir -p "$station" || exit 1
station=$(cd "$station" && pwd) || exit 1
made=""
missing=""
for name in $station_programs; do
  dos="$(echo "$name" | tr a-z A-Z).EXE"
  target="$station/$dos"
  path=$(program "$name")
  if [ -z "$path" ]; then
    missing="$missing $dos"
    continue
  fi
  path=$(readlink -f "$path")
  if [ "$name" = quill ]; then
    # The copy made here is remembered by its checksum: a QUILL.EXE that QINSTALL (or the user)
    # changed since is kept.
    record="$station/.QUILL.EXE.made"
    if [ ! -e "$target" ] && [ ! -L "$target" ]; then
      cp "$path" "$target" && cksum <"$target" >"$record" && made="$made $dos"
    elif [ -f "$record" ] && [ "$(cksum <"$target")" = "$(cat "$record")" ] && ! cmp -s "$path" "$target"; then
      cp "$path" "$target.new" && mv -f "$target.new" "$target" && cksum <"$target" >"$record"
    fi
    continue
  fi
  if [ -L "$target" ] && [ ! -e "$target" ]; then
    rm -f "$target"  # a link of a build or an installation that is gone
  fi
  if [ ! -e "$target" ] && [ ! -L "$target" ]; then
    ln -s "$path" "$target" && made="$made $dos"
  fi
done
for file in "$data"/*.CFG; do
  [ -f "$file" ] || continue
  base=$(basename "$file")
  if [ ! -e "$station/$base" ] && [ ! -L "$station/$base" ]; then
    cp "$file" "$station/$base" && made="$made $base"
  fi
done
[ -n "$made" ] && echo "station $station: made$made"
[ -n "$missing" ] && echo "station $station: not built yet:$missing"
[ "$setup_only" = 1 ] && exit 0

dos="$(echo "$run" | tr a-z A-Z).EXE"
if [ ! -x "$station/$dos" ]; then
  echo "hamstation: no $dos in $station" >&2
  exit 1
fi
cd "$station" || exit 1

# The terminals' own normal end (Exit to DOS) is status 1: the station reports it as 0.
finish() {
  rc=$1
  [ "$rc" = 1 ] && rc=0
  exit "$rc"
}

case $run in
  paklink) ;;
  ditdah)
    "$station/$dos" "$@"
    finish $?
    ;;
  *) exec "$station/$dos" "$@" ;;
esac

if [ -n "${PC_COM1:-}" ]; then
  "$station/PAKLINK.EXE" "$@"
  finish $?
fi

sim=$(program tncsim)
if [ -z "$sim" ]; then
  echo "hamstation: PC_COM1 is not set and there is no TNC simulator (tncsim) to run on" >&2
  exit 1
fi
# The link lives in a directory of this run alone, so a link left by a run that was killed is
# never taken for this run's line.
tmp=$(mktemp -d) || exit 1
simpid=""
# The simulator sees the line go and ends by itself; one that has not yet opened it is stopped.
# A hang-up or SIGTERM reaches PAKLINK too, which ends the normal way first.
cleanup() {
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 143' TERM
"$sim" --open "$tmp/tnc" </dev/null >"$tmp/tncsim.out" 2>&1 &
simpid=$!
PC_COM1=pty PC_COM1_LINK="$tmp/tnc" "$station/PAKLINK.EXE" "$@"
finish $?
