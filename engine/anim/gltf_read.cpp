// glTF reading: our one-pass reader for the files the engine writes, and the
// library's parser for everything else (see gltf_read.h).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

#include "engine/anim/gltf_read.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

namespace eng::gltf {

namespace {

// ---- the file's bytes ----

// A file's bytes, read in one read of the file's size (into memory that is
// not cleared first: the read fills all of it).
struct Bytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  std::string_view view() const { return std::string_view(data.get(), size); }
};

// Empty when the file cannot be read.
Bytes ReadBytes(const std::string& path) {
  Bytes out;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return out;
  const std::streamoff size = static_cast<std::streamoff>(in.tellg());
  if (size <= 0) return out;
  out.data.reset(new char[static_cast<size_t>(size)]);
  in.seekg(0);
  if (!in.read(out.data.get(), size)) return Bytes{};
  out.size = static_cast<size_t>(size);
  return out;
}

uint32_t U32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// A binary glTF's container (header, JSON chunk, optional BIN chunk), checked
// before either reader sees it: the library measures the BIN chunk's length
// from the chunk's header rather than its data, so a length running up to
// eight bytes past the end of the file would be read.
bool GlbContainerSound(std::string_view b, std::string& why) {
  if (b.size() < 20 || std::memcmp(b.data(), "glTF", 4) != 0) {
    why = "not a binary glTF file";
    return false;
  }
  const uint64_t length = U32(b, 8);
  const uint64_t json = U32(b, 12);
  bool ok = length <= b.size() && 20 + json <= length;
  if (ok && 20 + json < length) {  // a BIN chunk follows: its header, then its data
    const uint64_t bin = 20 + json;
    ok = bin + 8 <= length && bin + 8 + U32(b, bin) <= length;
  }
  if (!ok) why = "its chunks reach past the end of the file";
  return ok;
}

// Standard base64 with '=' padding only at the end; false on anything else.
bool DecodeBase64(const char* s, size_t n, std::vector<unsigned char>& out) {
  // Each character's six bits already in their place among a quad's 24, one
  // table per place; the top bit marks a character outside base64.
  struct Tables {
    uint32_t place[4][256];
  };
  static const Tables tables = [] {
    Tables t;
    for (auto& place : t.place)
      for (uint32_t& v : place) v = 0x80000000u;
    const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint32_t i = 0; i < 64; ++i)
      for (int k = 0; k < 4; ++k) t.place[k][static_cast<unsigned char>(abc[i])] = i << (18 - 6 * k);
    return t;
  }();
  while (n > 0 && s[n - 1] == '=') --n;
  if (n % 4 == 1) return false;
  out.resize(n / 4 * 3 + (n % 4 ? n % 4 - 1 : 0));
  const auto* in = reinterpret_cast<const unsigned char*>(s);
  unsigned char* o = out.data();
  uint32_t marks = 0;  // any character outside base64, checked once at the end
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32_t v = tables.place[0][in[i]] | tables.place[1][in[i + 1]] | tables.place[2][in[i + 2]] |
                       tables.place[3][in[i + 3]];
    marks |= v;
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
    o += 3;
  }
  if (marks & 0x80000000u) return false;
  uint32_t acc = 0;
  int bits = 0;
  for (; i < n; ++i) {  // the last two or three
    const uint32_t v = tables.place[3][in[i]];
    if (v & 0x80000000u) return false;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = static_cast<unsigned char>((acc >> bits) & 0xffu);
    }
  }
  return true;
}

const char* const kBufferUriPrefixes[] = {"data:application/octet-stream;base64,",
                                          "data:application/gltf-buffer;base64,"};

// ---- the library's parser ----
// A .gltf file carries its buffers as base64 "data:" URIs. The library would
// lex each of those strings a character at a time and then decode it slowly;
// instead each buffer URI is decoded here, cut out of the text and handed to
// the library as a file of its own through its file callbacks. Anything
// unusual (escapes, characters outside base64) is left in the text for the
// library to read as before.

struct EmbeddedFile {
  std::string name;  // stands for the URI in the text
  std::vector<unsigned char> bytes;
};

// The text with each buffer URI that decodes replaced by a file name.
std::string CutEmbedded(const std::string& text, std::vector<EmbeddedFile>& files) {
  std::string out;
  size_t from = 0;  // of the text not yet copied
  for (size_t at = text.find("\"data:", 0); at != std::string::npos; at = text.find("\"data:", at + 1)) {
    // Only as the value of a "uri" member.
    size_t k = at;
    while (k > 0 && std::isspace(static_cast<unsigned char>(text[k - 1]))) --k;
    if (k == 0 || text[k - 1] != ':') continue;
    --k;
    while (k > 0 && std::isspace(static_cast<unsigned char>(text[k - 1]))) --k;
    if (k < 5 || text.compare(k - 5, 5, "\"uri\"") != 0) continue;
    const char* prefix = nullptr;
    for (const char* p : kBufferUriPrefixes)
      if (text.compare(at + 1, std::strlen(p), p) == 0) prefix = p;
    if (!prefix) continue;
    const size_t begin = at + 1 + std::strlen(prefix), end = text.find('"', begin);
    if (end == std::string::npos) break;
    if (std::memchr(text.data() + begin, '\\', end - begin)) continue;
    EmbeddedFile f;
    if (!DecodeBase64(text.data() + begin, end - begin, f.bytes)) continue;
    f.name = "embedded-buffer-" + std::to_string(files.size()) + ".bin";
    if (out.empty()) out.reserve(text.size() / 16);
    out.append(text, from, at + 1 - from).append(f.name);
    from = end;
    files.push_back(std::move(f));
  }
  if (files.empty()) return text;
  out.append(text, from, std::string::npos);
  return out;
}

const EmbeddedFile* FindEmbedded(const std::string& path, void* files) {
  for (const EmbeddedFile& f : *static_cast<std::vector<EmbeddedFile>*>(files))
    if (path == f.name || (path.size() > f.name.size() && path.compare(path.size() - f.name.size(), f.name.size(), f.name) == 0 &&
                           (path[path.size() - f.name.size() - 1] == '/' || path[path.size() - f.name.size() - 1] == '\\')))
      return &f;
  return nullptr;
}

bool LibraryReadsText(const std::string& path, std::string text, tinygltf::Model& g, std::string& err) {
  tinygltf::TinyGLTF loader;
  std::string warn;
  if (text.empty()) return loader.LoadASCIIFromFile(&g, &err, &warn, path);  // its own reason
  std::vector<EmbeddedFile> files;
  text = CutEmbedded(text, files);
  tinygltf::FsCallbacks fs{};
  fs.FileExists = [](const std::string& p, void* u) { return FindEmbedded(p, u) || tinygltf::FileExists(p, nullptr); };
  fs.ExpandFilePath = [](const std::string& p, void* u) {
    return FindEmbedded(p, u) ? p : tinygltf::ExpandFilePath(p, nullptr);
  };
  fs.ReadWholeFile = [](std::vector<unsigned char>* out, std::string* e, const std::string& p, void* u) {
    if (const EmbeddedFile* f = FindEmbedded(p, u)) {
      *out = f->bytes;
      return true;
    }
    return tinygltf::ReadWholeFile(out, e, p, nullptr);
  };
  fs.WriteWholeFile = &tinygltf::WriteWholeFile;
  fs.user_data = &files;
  loader.SetFsCallbacks(fs);
  const std::string base = path.find_last_of("/\\") == std::string::npos ? "" : path.substr(0, path.find_last_of("/\\"));
  const bool ok = loader.LoadASCIIFromString(&g, &err, &warn, text.data(), static_cast<unsigned int>(text.size()), base);
  for (tinygltf::Buffer& b : g.buffers)
    if (FindEmbedded(b.uri, &files)) b.uri.clear();  // it was embedded
  return ok;
}

bool LibraryReadsGlb(const std::string& path, std::string_view bytes, tinygltf::Model& g, std::string& err) {
  tinygltf::TinyGLTF loader;
  std::string warn;
  return loader.LoadBinaryFromMemory(&g, &err, &warn, reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<unsigned int>(bytes.size()),
                                     std::filesystem::path(path).parent_path().string());
}

// ---- our reader ----

struct Decline {};  // the text holds something our reader does not take

// A cursor over JSON text that reads values where the caller expects them.
// Anything unexpected throws Decline.
class Text {
public:
  Text(const char* p, const char* end) : p_(p), end_(end) {}

  void Ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  void Expect(char c) {
    Ws();
    if (p_ >= end_ || *p_ != c) throw Decline{};
    ++p_;
  }
  char Peek() {
    Ws();
    if (p_ >= end_) throw Decline{};
    return *p_;
  }
  void End() {
    Ws();
    if (p_ != end_) throw Decline{};
  }

  // Calls member(key) for each member, which reads the value. A key given
  // twice declines (the library would keep the last).
  template <class F>
  void Object(F&& member) {
    Expect('{');
    std::array<std::string_view, 24> seen;
    size_t count = 0;
    if (Peek() == '}') {
      ++p_;
      return;
    }
    for (;;) {
      const std::string_view key = Plain();
      for (size_t i = 0; i < count; ++i)
        if (seen[i] == key) throw Decline{};
      if (count == seen.size()) throw Decline{};
      seen[count++] = key;
      Expect(':');
      member(key);
      const char c = Peek();
      ++p_;
      if (c == '}') return;
      if (c != ',') throw Decline{};
    }
  }
  // Calls element() for each element, which reads it.
  template <class F>
  void Array(F&& element) {
    Expect('[');
    if (Peek() == ']') {
      ++p_;
      return;
    }
    for (;;) {
      element();
      const char c = Peek();
      ++p_;
      if (c == ']') return;
      if (c != ',') throw Decline{};
    }
  }

  // A string of printable ASCII without escapes, as it stands in the text.
  std::string_view Plain() {
    Expect('"');
    const char* s = p_;
    while (p_ < end_ && *p_ != '"') {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c < 0x20 || c >= 0x80 || c == '\\') throw Decline{};
      ++p_;
    }
    if (p_ >= end_) throw Decline{};
    return std::string_view(s, static_cast<size_t>(p_++ - s));
  }
  // The characters up to the next quote, unchecked, for a caller that takes
  // only characters it then checks itself (and so no escape).
  std::string_view Unchecked() {
    Expect('"');
    const void* q = std::memchr(p_, '"', static_cast<size_t>(end_ - p_));
    if (!q) throw Decline{};
    const char* s = p_;
    p_ = static_cast<const char*>(q) + 1;
    return std::string_view(s, static_cast<size_t>(p_ - 1 - s));
  }
  // A string of ASCII with the plain escapes (no \u).
  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      const char* s = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\') {
        const unsigned char c = static_cast<unsigned char>(*p_);
        if (c < 0x20 || c >= 0x80) throw Decline{};
        ++p_;
      }
      out.append(s, static_cast<size_t>(p_ - s));
      if (p_ >= end_) throw Decline{};
      if (*p_++ == '"') return out;
      if (p_ >= end_) throw Decline{};
      switch (*p_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: throw Decline{};
      }
    }
  }
  bool Bool() {
    Ws();
    if (end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) {
      p_ += 4;
      return true;
    }
    if (end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
      p_ += 5;
      return false;
    }
    throw Decline{};
  }

  // A number; `integer` says whether it was written as one (no fraction, no
  // exponent), as the JSON library tells the two apart.
  struct Number {
    bool integer = false;
    bool negative = false;
    int64_t whole = 0;   // when integer
    double real = 0.0;   // always
  };
  Number Num() {
    Ws();
    Number n;
    const char* s = p_;
    if (p_ < end_ && *p_ == '-') n.negative = true, ++p_;
    const char* digits = p_;
    if (p_ < end_ && *p_ == '0') ++p_;
    else if (p_ < end_ && *p_ >= '1' && *p_ <= '9')
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    else throw Decline{};
    const size_t wholeDigits = static_cast<size_t>(p_ - digits);
    n.integer = true;
    if (p_ < end_ && *p_ == '.') {
      n.integer = false;
      ++p_;
      if (p_ >= end_ || *p_ < '0' || *p_ > '9') throw Decline{};
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      n.integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_ || *p_ < '0' || *p_ > '9') throw Decline{};
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (n.integer) {
      if (wholeDigits > 18) throw Decline{};  // the library might hold it otherwise
      int64_t v = 0;
      for (const char* d = digits; d < p_; ++d) v = v * 10 + (*d - '0');
      n.whole = n.negative ? -v : v;
      n.real = static_cast<double>(n.whole);
    } else {
      // The JSON library converts with strtod too, and refuses what does
      // not fit a double.
      char token[64];
      const size_t length = static_cast<size_t>(p_ - s);
      if (length >= sizeof token) throw Decline{};
      std::memcpy(token, s, length);
      token[length] = '\0';
      char* stop = nullptr;
      n.real = std::strtod(token, &stop);
      if (stop != token + length || !std::isfinite(n.real)) throw Decline{};
    }
    return n;
  }
  int Int() {
    const Number n = Num();
    if (!n.integer || n.whole < INT32_MIN || n.whole > INT32_MAX) throw Decline{};
    return static_cast<int>(n.whole);
  }
  size_t Unsigned() {
    const Number n = Num();
    if (!n.integer || n.negative) throw Decline{};
    return static_cast<size_t>(n.whole);
  }
  double Real() { return Num().real; }

  std::vector<double> Reals() {
    std::vector<double> out;
    Array([&] { out.push_back(Real()); });
    return out;
  }
  std::vector<int> Ints() {
    std::vector<int> out;
    Array([&] { out.push_back(Int()); });
    return out;
  }

  // Any value, as the library keeps extras: nulls left out, empty lists and
  // objects null, numbers written as integers as int. Nested deeper than our
  // writer ever goes, it declines rather than recurse on.
  tinygltf::Value Value(int depth = 0) {
    if (depth > 32) throw Decline{};
    const char c = Peek();
    if (c == '{') {
      tinygltf::Value::Object o;
      Object([&](std::string_view key) {
        tinygltf::Value v = Value(depth + 1);
        if (v.Type() != tinygltf::NULL_TYPE) o.emplace(std::string(key), std::move(v));
      });
      return o.empty() ? tinygltf::Value() : tinygltf::Value(std::move(o));
    }
    if (c == '[') {
      tinygltf::Value::Array a;
      Array([&] {
        tinygltf::Value v = Value(depth + 1);
        if (v.Type() != tinygltf::NULL_TYPE) a.push_back(std::move(v));
      });
      return a.empty() ? tinygltf::Value() : tinygltf::Value(std::move(a));
    }
    if (c == '"') return tinygltf::Value(String());
    if (c == 't' || c == 'f') return tinygltf::Value(Bool());
    if (c == 'n') {
      if (end_ - p_ < 4 || std::memcmp(p_, "null", 4) != 0) throw Decline{};
      p_ += 4;
      return tinygltf::Value();
    }
    const Number n = Num();
    return n.integer ? tinygltf::Value(static_cast<int>(n.whole)) : tinygltf::Value(n.real);
  }

private:
  const char* p_;
  const char* end_;
};

// The binary chunk of a .glb, when there is one.
struct Bin {
  const unsigned char* data = nullptr;
  size_t size = 0;
};

void ReadAsset(Text& t, tinygltf::Asset& a) {
  bool version = false;
  t.Object([&](std::string_view k) {
    if (k == "version") a.version = t.String(), version = true;
    else if (k == "generator") a.generator = t.String();
    else if (k == "minVersion") a.minVersion = t.String();
    else if (k == "copyright") a.copyright = t.String();
    else if (k == "extras") a.extras = t.Value();
    else throw Decline{};
  });
  if (!version) throw Decline{};
}

void ReadBuffer(Text& t, bool binary, const Bin& bin, tinygltf::Buffer& b) {
  bool length = false, uri = false;
  size_t byteLength = 0;
  t.Object([&](std::string_view k) {
    if (k == "byteLength") byteLength = t.Unsigned(), length = true;
    else if (k == "uri" && !binary) {
      // Embedded data only, decoded where it stands; the URI is not kept
      // (the library's reading of a .gltf drops it too; of a .glb, keeps it).
      // The decoding refuses any character outside base64, escapes too.
      const std::string_view s = t.Unchecked();
      const char* prefix = nullptr;
      for (const char* p : kBufferUriPrefixes)
        if (s.substr(0, std::strlen(p)) == p) prefix = p;
      if (!prefix) throw Decline{};
      const size_t skip = std::strlen(prefix);
      if (!DecodeBase64(s.data() + skip, s.size() - skip, b.data)) throw Decline{};
      uri = true;
    } else if (k == "name") b.name = t.String();
    else if (k == "extras") b.extras = t.Value();
    else throw Decline{};
  });
  if (!length) throw Decline{};
  if (uri) {
    if (b.data.size() != byteLength) throw Decline{};
  } else {
    if (!binary || !bin.data || bin.size == 0 || byteLength > bin.size) throw Decline{};
    b.data.assign(bin.data, bin.data + byteLength);
  }
}

void ReadBufferView(Text& t, tinygltf::BufferView& v) {
  bool buffer = false, length = false;
  t.Object([&](std::string_view k) {
    if (k == "buffer") v.buffer = t.Int(), buffer = true;
    else if (k == "byteOffset") v.byteOffset = t.Unsigned();
    else if (k == "byteLength") v.byteLength = t.Unsigned(), length = true;
    else if (k == "byteStride") v.byteStride = t.Unsigned();
    else if (k == "target") v.target = t.Int();
    else if (k == "name") v.name = t.String();
    else if (k == "extras") v.extras = t.Value();
    else throw Decline{};
  });
  if (!buffer || !length || v.byteStride > 252 || v.byteStride % 4 != 0) throw Decline{};
  if (v.target != TINYGLTF_TARGET_ARRAY_BUFFER && v.target != TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER) v.target = 0;
}

int AccessorType(std::string_view s) {
  static const std::pair<const char*, int> kTypes[] = {
      {"SCALAR", TINYGLTF_TYPE_SCALAR}, {"VEC2", TINYGLTF_TYPE_VEC2}, {"VEC3", TINYGLTF_TYPE_VEC3},
      {"VEC4", TINYGLTF_TYPE_VEC4},     {"MAT2", TINYGLTF_TYPE_MAT2}, {"MAT3", TINYGLTF_TYPE_MAT3},
      {"MAT4", TINYGLTF_TYPE_MAT4}};
  for (const auto& [name, type] : kTypes)
    if (s == name) return type;
  throw Decline{};
}

void ReadAccessor(Text& t, tinygltf::Accessor& a) {
  bool component = false, count = false, type = false;
  size_t componentType = 0;
  t.Object([&](std::string_view k) {
    if (k == "bufferView") a.bufferView = t.Int();
    else if (k == "byteOffset") a.byteOffset = t.Unsigned();
    else if (k == "normalized") a.normalized = t.Bool();
    else if (k == "componentType") componentType = t.Unsigned(), component = true;
    else if (k == "count") a.count = t.Unsigned(), count = true;
    else if (k == "type") a.type = AccessorType(t.Plain()), type = true;
    else if (k == "name") a.name = t.String();
    else if (k == "min") a.minValues = t.Reals();
    else if (k == "max") a.maxValues = t.Reals();
    else if (k == "extras") a.extras = t.Value();
    else throw Decline{};
  });
  if (!component || !count || !type || componentType < TINYGLTF_COMPONENT_TYPE_BYTE ||
      componentType > TINYGLTF_COMPONENT_TYPE_DOUBLE)
    throw Decline{};
  a.componentType = static_cast<int>(componentType);
}

void ReadPrimitive(Text& t, tinygltf::Primitive& p) {
  bool attributes = false;
  t.Object([&](std::string_view k) {
    if (k == "material") p.material = t.Int();
    else if (k == "mode") p.mode = t.Int();
    else if (k == "indices") p.indices = t.Int();
    else if (k == "attributes") {
      t.Object([&](std::string_view name) { p.attributes[std::string(name)] = t.Int(); });
      attributes = true;
    } else if (k == "extras") p.extras = t.Value();
    else throw Decline{};
  });
  if (!attributes) throw Decline{};
}

void ReadMesh(Text& t, tinygltf::Mesh& m) {
  t.Object([&](std::string_view k) {
    if (k == "name") m.name = t.String();
    else if (k == "primitives") t.Array([&] { ReadPrimitive(t, m.primitives.emplace_back()); });
    else if (k == "weights") m.weights = t.Reals();
    else if (k == "extras") m.extras = t.Value();
    else throw Decline{};
  });
}

void ReadNode(Text& t, tinygltf::Node& n) {
  bool matrix = false;
  t.Object([&](std::string_view k) {
    if (k == "name") n.name = t.String();
    else if (k == "skin") n.skin = t.Int();
    else if (k == "matrix") n.matrix = t.Reals(), matrix = true;
    else if (k == "rotation") n.rotation = t.Reals();
    else if (k == "scale") n.scale = t.Reals();
    else if (k == "translation") n.translation = t.Reals();
    else if (k == "camera") n.camera = t.Int();
    else if (k == "mesh") n.mesh = t.Int();
    else if (k == "children") n.children = t.Ints();
    else if (k == "weights") n.weights = t.Reals();
    else if (k == "extras") n.extras = t.Value();
    else throw Decline{};
  });
  if (matrix) n.rotation.clear(), n.scale.clear(), n.translation.clear();  // the matrix wins
}

void ReadScene(Text& t, tinygltf::Scene& s) {
  t.Object([&](std::string_view k) {
    if (k == "nodes") s.nodes = t.Ints();
    else if (k == "name") s.name = t.String();
    else if (k == "extras") s.extras = t.Value();
    else throw Decline{};
  });
}

void ReadMaterial(Text& t, tinygltf::Material& m) {
  bool emissive = false;
  t.Object([&](std::string_view k) {
    if (k == "name") m.name = t.String();
    else if (k == "emissiveFactor") m.emissiveFactor = t.Reals(), emissive = true;
    else if (k == "alphaMode") m.alphaMode = t.String();
    else if (k == "alphaCutoff") m.alphaCutoff = t.Real();
    else if (k == "doubleSided") m.doubleSided = t.Bool();
    else if (k == "pbrMetallicRoughness") {
      auto& pbr = m.pbrMetallicRoughness;
      t.Object([&](std::string_view p) {
        if (p == "baseColorFactor") {
          pbr.baseColorFactor = t.Reals();
          if (pbr.baseColorFactor.size() != 4) throw Decline{};
        } else if (p == "metallicFactor") pbr.metallicFactor = t.Real();
        else if (p == "roughnessFactor") pbr.roughnessFactor = t.Real();
        else if (p == "extras") pbr.extras = t.Value();
        else throw Decline{};
      });
    } else if (k == "extras") m.extras = t.Value();
    else throw Decline{};
  });
  if (!emissive) m.emissiveFactor = {0.0, 0.0, 0.0};
  else if (m.emissiveFactor.size() != 3) throw Decline{};
}

void ReadAnimation(Text& t, tinygltf::Animation& a) {
  t.Object([&](std::string_view k) {
    if (k == "name") a.name = t.String();
    else if (k == "channels")
      t.Array([&] {
        tinygltf::AnimationChannel& c = a.channels.emplace_back();
        bool sampler = false, node = false, path = false;
        t.Object([&](std::string_view ck) {
          if (ck == "sampler") c.sampler = t.Int(), sampler = true;
          else if (ck == "target")
            t.Object([&](std::string_view tk) {
              if (tk == "node") c.target_node = t.Int(), node = true;
              else if (tk == "path") c.target_path = t.String(), path = true;
              else throw Decline{};
            });
          else if (ck == "extras") c.extras = t.Value();
          else throw Decline{};
        });
        if (!sampler || !node || !path) throw Decline{};
      });
    else if (k == "samplers")
      t.Array([&] {
        tinygltf::AnimationSampler& s = a.samplers.emplace_back();
        bool input = false, output = false;
        t.Object([&](std::string_view sk) {
          if (sk == "input") s.input = t.Int(), input = true;
          else if (sk == "output") s.output = t.Int(), output = true;
          else if (sk == "interpolation") s.interpolation = t.String();
          else if (sk == "extras") s.extras = t.Value();
          else throw Decline{};
        });
        if (!input || !output) throw Decline{};
      });
    else if (k == "extras") a.extras = t.Value();
    else throw Decline{};
  });
}

void ReadSkin(Text& t, tinygltf::Skin& s) {
  bool ibm = false;
  t.Object([&](std::string_view k) {
    if (k == "name") s.name = t.String();
    else if (k == "joints") s.joints = t.Ints();
    else if (k == "skeleton") s.skeleton = t.Int();
    else if (k == "inverseBindMatrices") s.inverseBindMatrices = t.Int(), ibm = true;
    else if (k == "extras") s.extras = t.Value();
    else throw Decline{};
  });
  if (!ibm) throw Decline{};
}

// As the library does after reading the meshes: the views that primitives
// read from are marked as index or vertex data.
void MarkViewTargets(tinygltf::Model& g) {
  for (const tinygltf::Mesh& mesh : g.meshes)
    for (const tinygltf::Primitive& p : mesh.primitives) {
      if (p.indices > -1) {
        if (static_cast<size_t>(p.indices) >= g.accessors.size()) throw Decline{};
        const int view = g.accessors[static_cast<size_t>(p.indices)].bufferView;
        if (view < 0 || static_cast<size_t>(view) >= g.bufferViews.size()) throw Decline{};
        g.bufferViews[static_cast<size_t>(view)].target = TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER;
      }
      for (const auto& [name, accessor] : p.attributes)
        if (static_cast<size_t>(accessor) < g.accessors.size()) {
          const int view = g.accessors[static_cast<size_t>(accessor)].bufferView;
          if (view >= 0 && view < static_cast<int>(g.bufferViews.size()))
            g.bufferViews[static_cast<size_t>(view)].target = TINYGLTF_TARGET_ARRAY_BUFFER;
        }
    }
}

// Our reader over the JSON text; false when it declines (g is then cleared).
bool OursReadsJson(const char* json, size_t size, bool binary, const Bin& bin, tinygltf::Model& g) {
  try {
    Text t(json, json + size);
    bool asset = false;
    t.Object([&](std::string_view k) {
      if (k == "asset") ReadAsset(t, g.asset), asset = true;
      else if (k == "scene") g.defaultScene = t.Int();
      else if (k == "buffers") t.Array([&] { ReadBuffer(t, binary, bin, g.buffers.emplace_back()); });
      else if (k == "bufferViews") t.Array([&] { ReadBufferView(t, g.bufferViews.emplace_back()); });
      else if (k == "accessors") t.Array([&] { ReadAccessor(t, g.accessors.emplace_back()); });
      else if (k == "meshes") t.Array([&] { ReadMesh(t, g.meshes.emplace_back()); });
      else if (k == "nodes") t.Array([&] { ReadNode(t, g.nodes.emplace_back()); });
      else if (k == "scenes") t.Array([&] { ReadScene(t, g.scenes.emplace_back()); });
      else if (k == "materials") t.Array([&] { ReadMaterial(t, g.materials.emplace_back()); });
      else if (k == "animations") t.Array([&] { ReadAnimation(t, g.animations.emplace_back()); });
      else if (k == "skins") t.Array([&] { ReadSkin(t, g.skins.emplace_back()); });
      else if (k == "extras") g.extras = t.Value();
      else throw Decline{};
    });
    t.End();
    if (!asset) throw Decline{};
    MarkViewTargets(g);
    return true;
  } catch (const Decline&) {
    g = tinygltf::Model();
    return false;
  }
}

// The chunks of a .glb whose container is sound, as the library takes them;
// false when the library would refuse them.
bool GlbChunks(std::string_view b, const char*& json, size_t& jsonSize, Bin& bin) {
  const uint64_t length = U32(b, 8), jsonLength = U32(b, 12), head = 20 + jsonLength;
  if (U32(b, 16) != 0x4E4F534Au || jsonLength < 1 || head % 4 != 0) return false;  // "JSON"
  json = b.data() + 20;
  jsonSize = jsonLength;
  if (head == length) return true;
  if (head + 12 > length) return false;
  const uint32_t binLength = U32(b, head);
  if (binLength < 4 || binLength % 4 != 0 || head + binLength > length || U32(b, head + 4) != 0x004E4942u)  // "BIN"
    return false;
  bin.data = reinterpret_cast<const unsigned char*>(b.data()) + head + 8;
  bin.size = binLength;
  return true;
}

}  // namespace

bool ReadFile(const std::string& path, tinygltf::Model& g, std::string& err, Reader reader) {
  const Bytes bytes = ReadBytes(path);
  const bool binary = std::filesystem::path(path).extension() == ".glb";
  if (binary) {
    if (!GlbContainerSound(bytes.view(), err)) return false;
    const char* json = nullptr;
    size_t jsonSize = 0;
    Bin bin;
    if (reader != Reader::Library && GlbChunks(bytes.view(), json, jsonSize, bin) &&
        OursReadsJson(json, jsonSize, true, bin, g))
      return true;
    if (reader == Reader::Ours) {
      err = "declined";
      return false;
    }
    return LibraryReadsGlb(path, bytes.view(), g, err);
  }
  if (reader != Reader::Library && bytes.size > 0 && OursReadsJson(bytes.data.get(), bytes.size, false, Bin{}, g))
    return true;
  if (reader == Reader::Ours) {
    err = "declined";
    return false;
  }
  return LibraryReadsText(path, std::string(bytes.view()), g, err);
}

}  // namespace eng::gltf
