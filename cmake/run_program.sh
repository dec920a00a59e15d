#!/bin/sh
# make run: builds one program of the suite and starts it in this terminal.
# Usage: run_program.sh <build dir> <program> <jobs> [arguments for the program...]
# The programs are the executables the build makes outside tests/, bench/ and fuzz/, as the
# configure step lists them in <build dir>/programs.txt (name, target, path; one a line).
# No program, or one of the station's, runs in the station (<build dir>/station, see
# suite/hamstation.sh) with the station's configuration; any other in the current directory.
set -u
build=$1
program=$2
jobs=$3
shift 3
list="$build/programs.txt"
if [ ! -f "$list" ]; then
  echo "no list of programs in $build: configure the build first" >&2
  exit 1
fi
source_dir=$(dirname "$(readlink -f "$0")")/..
case $program in
  "" | paklink | ditdah | logbook | seedtbl | trafmsg | quill | qinstall)
    cmake --build "$build" --target station -j "$jobs" >&2 || exit
    exec sh "$source_dir/suite/hamstation.sh" --list "$list" --data "$source_dir/suite" \
      --program "${program:-paklink}" "$build/station" "$@"
    ;;
esac
# The path comes last, so it may hold blanks. The list is read on its own descriptor: the
# program gets this terminal as its input.
while read -r name target path <&3; do
  if [ "$name" = "$program" ]; then
    exec 3<&-
    cmake --build "$build" --target "$target" -j "$jobs" >&2 || exit
    exec "$path" "$@"
  fi
done 3<"$list"
have=$(while read -r name rest; do echo "$name"; done <"$list" | sort | tr '\n' ' ')
echo "no program $program; programs that exist: ${have:-none yet}" >&2
exit 1
