// versioned_program.cpp: a small program with a version resource (versioned_program.rc), for
// tools that rewrite an executable's resources: it says it ran and exits with 0.
#include <cstdio>

int wmain() {
    puts("versioned program ran");
    return 0;
}
