/*
 * Passes the arguments without the program name to run_program and returns its exit code.
 */
#include <string>
#include <vector>

#include "app/bin/entry.h"

int main(int argc, char** argv) {
    return kestrix::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
