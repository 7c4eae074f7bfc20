// A second process that saves: save_loop PATH LETTER ROUNDS SIZE writes PATH
// ROUNDS times through writeAtomic, each version SIZE bytes: a head naming
// the letter and round ("b007:") and the letter to fill the rest. After each
// save it prints "ok b007" or "fail b007 <message>" on a line of its own.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/files.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "käyttö: save_loop POLKU KIRJAIN KIERROKSET KOKO\n");
    return 2;
  }
  const std::string path = argv[1];
  const char letter = argv[2][0];
  const int rounds = std::atoi(argv[3]);
  const std::size_t size = static_cast<std::size_t>(std::atol(argv[4]));
  for (int round = 0; round < rounds; ++round) {
    char head[16];
    std::snprintf(head, sizeof head, "%c%03d:", letter, round);
    std::string body = head;
    body.resize(size, letter);
    nevo::Status s = nevo::writeAtomic(path, body);
    if (s.ok()) {
      std::printf("ok %.4s\n", head);
    } else {
      std::printf("fail %.4s %s\n", head, s.message().c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
