# The configure and test steps of scripts/test.sh, sourced by it and by the test of these steps.
# Each configure gives every option the tests rely on, so that nothing an earlier configure left in
# a tree's cache (-DTOLLIVANE_BUILD_TESTS=OFF, another compiler or build type, install folders
# outside the prefix) stays in force; and a test run that finds no test fails.

tollivane_source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# configure_tree <tree> <C compiler> <C++ compiler>
configure_tree() {
    cmake -S "$tollivane_source_dir" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER="$2" -DCMAKE_CXX_COMPILER="$3" \
        -DTOLLIVANE_BUILD_TESTS=ON -DTOLLIVANE_WARNINGS_AS_ERRORS=ON \
        -DTOLLIVANE_INSTALL_LV2DIR=lib/lv2 -DTOLLIVANE_INSTALL_VST3DIR=lib/vst3
}
configure_gcc_tree() { configure_tree "$1" gcc g++; }
configure_clang_tree() { configure_tree "$1" clang clang++; }

# -noreset: a server that resets when its last client leaves drops a client that connects
# meanwhile, which tests starting and ending side by side do all the time.
xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"; }

# run_tests <tree> [ctest options...]: the tree's tests under a virtual X display.
run_tests() {
    xvfb ctest --test-dir "$1" --output-on-failure --no-tests=error --parallel "$(nproc)" "${@:2}"
}
# Every test of the GCC tree; only the unit tests of the clang tree.
run_gcc_tests() { run_tests "$1" "${@:2}"; }
run_clang_tests() { run_tests "$1" -L unit "${@:2}"; }
