# The suite's two commands:
#   make test                  install missing build/test packages, build, run every test twice
#                              (plain, then with AddressSanitizer and UBSan)
#   make run PROGRAM=paklink   build one program and start it in this terminal

# Debian packages the build and the tests need (the one list of them).
# The peers (SQLite, Berkeley DB, another Morse library, shapelib, two dBase readers) are for the
# benchmarks and the independent checks only; nothing that ships links them.
DEPS := cmake ninja-build g++ make libgtest-dev libncurses-dev libasound2-dev tmux pkg-config \
        libsqlite3-dev libdb-dev libcw-dev libshp-dev python3-dbfread dbview
PROGRAMS := paklink ditdah logbook seedtbl trafmsg quill qinstall
PROGRAM ?= paklink
JOBS ?= $(shell nproc 2>/dev/null || echo 4)

.PHONY: test run deps configure build build-asan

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

build: configure
	cmake --build build -j $(JOBS)

build-asan: configure
	cmake --build build-asan -j $(JOBS)

# Both passes run even when the first fails, so one CI run shows every failure.
test: build build-asan
	@status=0; \
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=20 || status=1; \
	ctest --test-dir build --output-on-failure -j $(JOBS) || status=1; \
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) || status=1; \
	exit $$status

# Every fuzz target for FUZZ_SECONDS, all at once, in their own clang tree (build-fuzz/).
FUZZ_SECONDS ?= 60
DEPS += clang libclang-rt-dev
.PHONY: fuzz
fuzz: deps
	@JOBS=$(JOBS) bash fuzz/run.sh $(FUZZ_SECONDS)

run: deps
	@cmake -S . -B build -G Ninja >/dev/null
	@if ninja -C build -t targets all 2>/dev/null | grep -q "^$(PROGRAM):"; then \
	  cmake --build build --target $(PROGRAM) -j $(JOBS) && \
	  exe=$$(find build -type f -name '$(PROGRAM)' -perm -u+x | head -n 1) && \
	  exec "$$exe"; \
	else \
	  have=""; \
	  for p in $(PROGRAMS); do \
	    ninja -C build -t targets all 2>/dev/null | grep -q "^$$p:" && have="$$have $$p"; \
	  done; \
	  echo "no program $(PROGRAM); programs that exist:$${have:- none yet}"; \
	  exit 1; \
	fi
