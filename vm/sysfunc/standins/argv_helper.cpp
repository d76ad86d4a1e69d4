// Writes the arguments after the first, one a line, into the file the first
// names; written under a temporary name and renamed, so a reader sees all or
// nothing.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string target = argv[1];
  const std::string temporary = target + ".part";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return 3;
  for (int i = 2; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : 4;
}
