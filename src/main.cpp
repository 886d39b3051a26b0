#include "src/assembly.hpp"

int main() { tarnwick::start(tarnwick::make_context); }
