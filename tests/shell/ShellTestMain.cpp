/*
 * Entry point of the shell tests; runWidgetTests' result is the exit code.
 */
#include "support/WidgetTesting.h"

int main(int argc, char **argv) { return kestrovane::testing::runWidgetTests(argc, argv); }
