// velmora-db: creates a Velmora database (see db_create.h).
#include <iostream>
#include <string>
#include <vector>

#include "db/tool/db_create.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::RunVelmoraDb(args, std::cout, std::cerr);
}
