// Entry point of the Linux build.
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return args.empty() ? 1 : 0;
}
