// Process entry of the pavlune executable.
#include <cstdio>

int main(int, char**) {
    std::fprintf(stderr,
                 "pavlune: the X11 desktop backend is not built yet; nothing to run.\n"
                 "The switcher logic is available to the test suite only.\n");
    return 2;
}
