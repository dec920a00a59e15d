# The suite's two commands:
#   make test                  install missing build/test packages, build, run every test twice
#                              (plain, then with AddressSanitizer and UBSan), run the tests that
#                              run threads a third time with ThreadSanitizer, build the tree
#                              with clang as well (build only: it must stay warning-free), and
#                              replay every fuzz target's saved inputs in the fuzz tree; it ends
#                              with a table of those steps (cmake/make_test.sh)
#   make run                   build the station and start PAKLINK in it (suite/hamstation.sh)
#   make run PROGRAM=paklink   build one program and start it in this terminal, a station program
#                              in the station (ARGS="..." are its command-line arguments)

# Debian packages the build and the tests need: without one of them `make test` cannot run.
DEPS := cmake ninja-build g++ clang make libgtest-dev libncurses-dev libasound2-dev tmux pkg-config
# The peers (SQLite, Berkeley DB, LMDB, another Morse library, shapelib, two dBase readers, a CSV
# checker, two editors, a serial terminal) are for the benchmarks and the independent checks
# only; nothing that ships links them, and whatever needs a missing one is skipped.
PEER_DEPS := libsqlite3-dev libdb-dev liblmdb-dev libcw-dev libshp-dev python3-dbfread dbview csvkit \
        vim-tiny ed picocom
PROGRAM ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
# ThreadSanitizer (gcc 12) cannot start where the kernel randomises mappings widely; its pass
# runs with randomisation off where the machine lets a process ask for that.
NO_ASLR := $(shell setarch $$(uname -m) -R true 2>/dev/null && echo setarch $$(uname -m) -R)

.PHONY: test run deps configure build build-asan build-tsan build-clang

# As root (CI) every missing package is installed; a peer that will not install is named and
# its checks skipped. As another user a missing build package stops here with the command that
# installs it, and missing peers are only named.
deps:
	@missing=""; peers=""; \
	for p in $(DEPS); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	for p in $(PEER_DEPS); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q 'install ok installed' || peers="$$peers $$p"; \
	done; \
	if [ -n "$$missing$$peers" ] && [ "$$(id -u)" = 0 ]; then \
	  echo "installing:$$missing$$peers"; \
	  apt-get update -q || true; \
	  if [ -n "$$missing" ]; then \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing || exit 1; \
	  fi; \
	  for p in $$peers; do \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$p >/dev/null \
	      || echo "peer $$p did not install: its benchmark or check is skipped"; \
	  done; \
	elif [ -n "$$missing" ]; then \
	  echo "missing packages:$$missing"; \
	  echo "install them with: sudo apt-get install$$missing"; \
	  exit 1; \
	elif [ -n "$$peers" ]; then \
	  echo "peers not installed (their benchmarks and checks are skipped):$$peers"; \
	  echo "install them with: sudo apt-get install$$peers"; \
	fi

configure: deps
	cmake -S . -B build -G Ninja
	cmake -S . -B build-asan -G Ninja -DHAM_SANITIZE=ON
	cmake -S . -B build-tsan -G Ninja -DHAM_TSAN=ON
	cmake -S . -B build-clang -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang

build: configure
	cmake --build build -j $(JOBS)

build-asan: configure
	cmake --build build-asan -j $(JOBS)

# Only the test executables that run threads (ham_test THREADS): the rest run on one thread.
build-tsan: configure
	cmake --build build-tsan -j $(JOBS) --target threaded_tests

# The second compiler: what clang warns about stops the build too (-Werror).
build-clang: configure
	cmake --build build-clang -j $(JOBS)

# Every step runs even when one before it fails, so one CI run shows every failure, and the
# run ends with what failed and the log to read (build-logs/). The fuzz step only replays the
# saved inputs, so two runs of one commit decide the same way; exploring is `make fuzz`.
test: configure
	@JOBS=$(JOBS) NO_ASLR='$(NO_ASLR)' bash cmake/make_test.sh

# Every fuzz target for FUZZ_SECONDS from a random start, all at once, in their own clang tree
# (build-fuzz/).
FUZZ_SECONDS ?= 60
DEPS += libclang-rt-dev
.PHONY: fuzz
fuzz: deps
	@JOBS=$(JOBS) bash fuzz/run.sh $(FUZZ_SECONDS)

# The programs are the executables the build makes (cmake/run_program.sh); a name that is not
# one gets the list of those that are. Without PROGRAM, or with one of the station's programs:
# in the station, build/station (made on first run, a user's files there kept), with its
# configuration; PAKLINK on the TNC simulator unless PC_COM1 is set.
run: deps
	@cmake -S . -B build -G Ninja >/dev/null
	@sh cmake/run_program.sh build '$(PROGRAM)' $(JOBS) $(ARGS)
