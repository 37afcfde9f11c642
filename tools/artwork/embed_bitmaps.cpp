// tolv-embed-bitmaps OUT.cpp DIR ID...: writes a C++ source that holds
// DIR/ID.png for each id as a byte array, with the table the resources
// library looks ids up in.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUT.cpp DIR ID...\n", argv[0]);
    return 2;
  }
  const std::string out_path = argv[1], dir = argv[2];
  std::ostringstream out;
  out << "// Generated from the artwork by tolv-embed-bitmaps; do not edit.\n"
         "#include \"resources/bitmap_table.h\"\n\n"
         "namespace res::detail {\n\nnamespace {\n\n";
  std::vector<std::string> ids;
  for (int i = 3; i < argc; ++i) {
    const std::string id = argv[i];
    const std::string path = dir + "/" + id + ".png";
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "tolv-embed-bitmaps: cannot read %s\n", path.c_str());
      return 1;
    }
    if (bytes.empty()) {
      std::fprintf(stderr, "tolv-embed-bitmaps: %s is missing or empty\n", path.c_str());
      return 1;
    }
    out << "const unsigned char bitmap_" << id << "[] = {";
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      if (k % 24 == 0) out << "\n ";
      out << ' ' << static_cast<unsigned>(bytes[k]) << ',';
    }
    out << "\n};\n\n";
    ids.push_back(id);
  }
  out << "}  // namespace\n\nconst BitmapEntry bitmap_table[] = {\n";
  for (const auto& id : ids) out << "    {" << id << ", bitmap_" << id << ", sizeof bitmap_" << id << "},\n";
  out << "};\n\nconst std::size_t bitmap_count = sizeof bitmap_table / sizeof bitmap_table[0];\n\n"
         "}  // namespace res::detail\n";

  // Rewritten only when it changed, so an unchanged artwork compiles nothing.
  const std::string text = out.str();
  {
    std::ifstream old(out_path, std::ios::binary);
    const std::string previous{std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()};
    if (previous == text) return 0;
  }
  std::ofstream file(out_path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.good()) {
    std::fprintf(stderr, "tolv-embed-bitmaps: cannot write %s\n", out_path.c_str());
    return 1;
  }
  return 0;
}
