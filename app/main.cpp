// The qokari program: qokari [GAMEDIR] [switches]
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::puts("qokari: the script machine is not built yet; nothing to run.");
    return 0;
}
