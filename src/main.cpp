/*
 * Passes the command line to run_program, whose result becomes the exit status.
 */
#include "cli/program.hpp"

int main(int argc, char** argv) { return ratiolab::cli::run_program(argc, argv); }
