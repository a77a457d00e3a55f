// The process entry: everything happens in run().
#include "host/run.h"

int main() { return mavlin::run(); }
