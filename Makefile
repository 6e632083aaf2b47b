# Entry points; CMake presets do the work underneath.
SHELL := /bin/bash
JOBS  ?= $(shell nproc)
SETUP := scripts/setup

.PHONY: all setup style native tool win32 tsan test test-native test-tsan test-win32 bench fuzz run dist clean

all: native win32

setup:
	@$(SETUP)

# What CI checks before the tests: the layout and clang-tidy's findings.
style: setup
	@JOBS=$(JOBS) scripts/check-style

native: setup
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j $(JOBS)

# The optimised lumvex-tool for users (build/tool/bin/); native's is the sanitizer build.
tool: setup
	@cmake --preset tool >/dev/null
	@cmake --build --preset tool -j $(JOBS)

tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)

win32: setup
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 -j $(JOBS)

test-native: native
	@ctest --preset native -j $(JOBS)

test-tsan: tsan
	@ctest --preset tsan -j $(JOBS)

test-win32: win32
	@ctest --preset win32 -j $(JOBS)

# Every suite runs even when an earlier one fails; the summaries come last.
test: setup
	@scripts/run-tests

# The optimised benchmarks, then the Windows build's whole-process figures under Wine.
bench: setup
	@scripts/fetch-pugixml
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS)
	@JOBS=$(JOBS) scripts/run-bench

fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/run-fuzz

# FORM=legacy: the service answers as Windows XP (IP Helper's old filter, no
# WFP); by default it answers as Windows 10/11 and the WFP form filters.
run: win32
	@scripts/run-lumvex start $(FORM)

dist: win32
	@scripts/make-dist

clean:
	rm -rf build
