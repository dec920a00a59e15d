# The suite's two commands:
#   make test                  install missing build/test packages, build, run every test twice
#                              (plain, then with AddressSanitizer and UBSan), and build the tree
#                              with clang as well (build only: it must stay warning-free)
#   make run                   build the station and start PAKLINK in it (suite/hamstation.sh)
#   make run PROGRAM=paklink   build one program and start it in this terminal
#                              (ARGS="..." are its command-line arguments)

# Debian packages the build and the tests need (the one list of them).
# The peers (SQLite, Berkeley DB, LMDB, another Morse library, shapelib, two dBase readers, a CSV
# checker, two editors, a serial terminal) are for the benchmarks and the independent checks
# only; nothing that ships links them.
DEPS := cmake ninja-build g++ clang make libgtest-dev libncurses-dev libasound2-dev tmux pkg-config \
        libsqlite3-dev libdb-dev liblmdb-dev libcw-dev libshp-dev python3-dbfread dbview csvkit \
        vim-tiny ed picocom
PROGRAM ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 4)

.PHONY: test run deps configure build build-asan build-clang

deps:
	@missing=""; \
	for p in $(DEPS); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	  else \
	    echo "missing packages:$$missing"; \
	    echo "install them with: sudo apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

configure: deps
	cmake -S . -B build -G Ninja
	cmake -S . -B build-asan -G Ninja -DHAM_SANITIZE=ON
	cmake -S . -B build-clang -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang

build: configure
	cmake --build build -j $(JOBS)

build-asan: configure
	cmake --build build-asan -j $(JOBS)

# The second compiler: what clang warns about stops the build too (-Werror).
build-clang: configure
	cmake --build build-clang -j $(JOBS)

# Every step runs even when one before it fails, so one CI run shows every failure. The clang
# build is only built, not run.
test: build build-asan
	@status=0; \
	ctest --test-dir build --output-on-failure -j $(JOBS) || status=1; \
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) || status=1; \
	cmake --build build-clang -j $(JOBS) || status=1; \
	exit $$status

# The programs are the executables the build makes (cmake/run_program.sh); a name that is not
# one gets the list of those that are. Without PROGRAM: the station in build/station (made on
# first run, a user's files there kept), PAKLINK on the TNC simulator unless PC_COM1 is set.
run: deps
	@cmake -S . -B build -G Ninja >/dev/null
	@if [ -z '$(PROGRAM)' ]; then \
	  cmake --build build --target station -j $(JOBS) >&2 && \
	  sh suite/hamstation.sh --list build/programs.txt --data suite build/station $(ARGS); \
	else \
	  sh cmake/run_program.sh build '$(PROGRAM)' $(JOBS) $(ARGS); \
	fi
