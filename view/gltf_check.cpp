// gltf_check.cpp: every offset and length of a glTF file's binary data
// checked against the bytes that are there.
#include "gltf_check.h"

#include <sys/stat.h>

#include <cstdint>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "paths.h"

namespace view {

namespace {

using json = nlohmann::json;
using wide = unsigned __int128;  // sums and products of 64-bit sizes never overflow it

// A size as JSON writes it: a whole number from 0 to 2^53 (what a double
// holds exactly, and what any reader of the format can take).
bool read_size(const json& v, std::uint64_t& out)
{
    const std::uint64_t most = std::uint64_t(1) << 53;
    if (v.is_number_unsigned()) {
        out = v.get<std::uint64_t>();
        return out <= most;
    }
    if (v.is_number_integer())
        return false;  // negative
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!(d >= 0 && d <= double(most)) || d != double(std::uint64_t(d)))
            return false;
        out = std::uint64_t(d);
        return true;
    }
    return false;
}

// An element of a glTF collection: an array in glTF 2.0, an object keyed by
// ids in glTF 1.0. `name` says which one in a message.
struct Item {
    std::string name;
    const json* value;
};

std::vector<Item> items(const json& root, const char* key)
{
    std::vector<Item> out;
    const auto it = root.find(key);
    if (it == root.end())
        return out;
    if (it->is_array()) {
        for (std::size_t i = 0; i < it->size(); ++i)
            out.push_back({std::to_string(i), &(*it)[i]});
    } else if (it->is_object()) {
        for (auto e = it->begin(); e != it->end(); ++e)
            out.push_back({e.key(), &e.value()});
    }
    return out;
}

// The item a reference names: an index (2.0) or an id (1.0); null if none.
const Item* find(const std::vector<Item>& list, const json& ref)
{
    std::string name;
    std::uint64_t index = 0;
    if (ref.is_string())
        name = ref.get<std::string>();
    else if (read_size(ref, index))
        name = std::to_string(index);
    else
        return nullptr;
    const auto it = std::find_if(list.begin(), list.end(), [&name](const Item& i) { return i.name == name; });
    return it == list.end() ? nullptr : &*it;
}

// A member that must be a size if present; `fallback` if absent.
bool member_size(const json& object, const char* key, std::uint64_t fallback, std::uint64_t& out)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        out = fallback;
        return true;
    }
    return read_size(*it, out);
}

std::string component_bytes(const json& accessor, std::uint64_t& bytes)
{
    std::uint64_t type = 0;
    if (!member_size(accessor, "componentType", 0, type))
        return "its componentType is no type";
    switch (type) {
    case 5120: case 5121: bytes = 1; return "";
    case 5122: case 5123: bytes = 2; return "";
    case 5125: case 5126: bytes = 4; return "";
    default: return "its componentType " + std::to_string(type) + " is no glTF type";
    }
}

std::uint64_t type_components(const std::string& type)
{
    static const std::pair<const char*, std::uint64_t> types[] = {
        {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
    const auto* t = std::find_if(std::begin(types), std::end(types), [&type](const auto& t) { return type == t.first; });
    return t == std::end(types) ? 0 : t->second;
}

// Bytes of data behind a data URI ("data:...;base64,...." or plain).
std::uint64_t data_uri_bytes(const std::string& uri)
{
    const std::size_t comma = uri.find(',');
    if (comma == std::string::npos)
        return 0;
    const std::string head = uri.substr(0, comma);
    const std::uint64_t chars = uri.size() - comma - 1;
    if (head.size() < 7 || head.compare(head.size() - 7, 7, ";base64") != 0)
        return chars;
    std::uint64_t padding = 0;
    for (std::size_t i = uri.size(); i > comma + 1 && uri[i - 1] == '=' && padding < 2; --i)
        ++padding;
    return chars / 4 * 3 - (chars % 4 == 0 ? padding : 0) + (chars % 4 == 0 ? 0 : (chars % 4) * 3 / 4);
}

// A relative URI as a path: %XX escapes decoded.
std::string uri_path(const std::string& uri)
{
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        const auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            out += char(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

std::uint32_t le32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = v << 8 | std::uint8_t(b[at + std::size_t(k)]);
    return v;
}

// The JSON and the binary body of a GLB file; false if its chunks do not
// fit in it.
bool split_glb(const std::string& bytes, std::uint64_t file_size, std::string& text, std::uint64_t& body,
               bool& has_body)
{
    if (bytes.size() < 20)
        return false;
    const std::uint32_t version = le32(bytes, 4);
    if (version == 1) {  // KHR_binary_glTF: header, JSON, body
        const std::uint64_t json_length = le32(bytes, 12);
        if (20 + json_length > bytes.size())
            return false;
        text = bytes.substr(20, json_length);
        body = file_size - 20 - json_length;
        has_body = true;
        return true;
    }
    const std::uint64_t json_length = le32(bytes, 12);
    if (le32(bytes, 16) != 0x4E4F534A || 20 + json_length > bytes.size())
        return false;
    text = bytes.substr(20, json_length);
    const std::uint64_t next = 20 + json_length;
    has_body = false;
    if (next + 8 <= bytes.size() && le32(bytes, std::size_t(next) + 4) == 0x004E4942) {
        body = le32(bytes, std::size_t(next));
        if (next + 8 + body > file_size)
            return false;
        has_body = true;
    }
    return true;
}

// The bytes a buffer really has (the GLB's body, a data URI's, a file's
// beside the model), as far as they can be known; `known` false when the
// file is missing or no regular file (the loader refuses it when it opens
// it). "" or the reason the buffer cannot be read.
std::string buffer_data(const Item& b, const std::string& folder, std::uint64_t body, bool has_body,
                        std::uint64_t& have, bool& known)
{
    known = false;
    const auto uri = b.value->find("uri");
    // The body of a binary file: a buffer with no URI (2.0), or the one
    // named "binary_glTF" (1.0).
    if (uri == b.value->end() || (uri->is_string() && uri->get<std::string>().empty()) || b.name == "binary_glTF") {
        have = has_body ? body : 0;
        known = true;
        return "";
    }
    if (!uri->is_string())
        return "buffer " + b.name + ": its uri is no text";
    const std::string u = uri->get<std::string>();
    if (u.compare(0, 5, "data:") == 0) {
        have = data_uri_bytes(u);
        known = true;
        return "";
    }
    const std::string p = uri_path(u);
    struct stat st {};
    if (stat((p[0] == '/' ? p : folder + "/" + p).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        have = std::uint64_t(st.st_size);
        known = true;
    }
    return "";
}

// A glTF document's buffers, views and accessors, measured and checked.
class Document {
public:
    Document(const json& root, std::string folder, std::uint64_t body, bool has_body)
        : root_(root), folder_(std::move(folder)), body_(body), has_body_(has_body)
    {
    }

    std::string check()
    {
        std::string why = measure_buffers();
        if (why.empty())
            measure_views();
        for (const Item& a : items(root_, "accessors")) {
            if (!why.empty())
                break;
            why = check_accessor(a);
        }
        return why;
    }

private:
    // What the views may use of each buffer: the bytes that are really
    // there, however many it claims.
    std::string measure_buffers()
    {
        buffers_ = items(root_, "buffers");
        for (const Item& b : buffers_) {
            if (!b.value->is_object())
                return "buffer " + b.name + " is no object";
            std::uint64_t claimed = 0;
            const bool has_length = b.value->contains("byteLength");
            if (!member_size(*b.value, "byteLength", 0, claimed))
                return "buffer " + b.name + ": its byteLength is no size";
            std::uint64_t have = claimed;
            bool known = false;
            std::string why = buffer_data(b, folder_, body_, has_body_, have, known);
            if (!why.empty())
                return why;
            buffer_bytes_.push_back(known ? (has_length ? std::min(claimed, have) : have) : claimed);
        }
        return "";
    }

    // Each view's length, and whether it lies inside its buffer. Only the
    // views that accessors read must: the loader reads geometry through
    // accessors, and a real file's image may overrun a truncated body
    // without harm to the picture.
    void measure_views()
    {
        views_ = items(root_, "bufferViews");
        for (const Item& v : views_) {
            const std::string what = "buffer view " + v.name;
            std::uint64_t offset = 0;
            std::uint64_t length = 0;
            const Item* buffer =
                v.value->is_object() && v.value->contains("buffer") ? find(buffers_, (*v.value)["buffer"]) : nullptr;
            std::string fault;
            if (!buffer) {
                fault = what + " names no buffer the file has";
            } else {
                const std::uint64_t size = buffer_bytes_[std::size_t(buffer - buffers_.data())];
                if (!member_size(*v.value, "byteOffset", 0, offset) ||
                    !member_size(*v.value, "byteLength", size, length))
                    fault = what + ": its byteOffset or byteLength is no size";
                else if (wide(offset) + length > size)
                    fault = what + " reaches past the end of buffer " + buffer->name + " (" + std::to_string(size) +
                            " bytes)";
            }
            view_bytes_.push_back(length);
            view_fault_.push_back(fault);
        }
    }

    // Whether the bytes [offset, offset + (count - 1) * stride + element)
    // fit in the view `ref` names; if not, `why` goes on a sentence about
    // their reader.
    bool fits(const json& ref, std::uint64_t offset, std::uint64_t count, std::uint64_t stride,
              std::uint64_t element, std::string& why) const
    {
        const Item* view = find(views_, ref);
        if (!view) {
            why = " names a buffer view the file does not have";
            return false;
        }
        const std::size_t i = std::size_t(view - views_.data());
        if (!view_fault_[i].empty()) {
            why = ": " + view_fault_[i];
            return false;
        }
        if (count > 0 && wide(offset) + wide(count - 1) * stride + element > view_bytes_[i]) {
            why = " reaches past the end of buffer view " + view->name + " (" + std::to_string(view_bytes_[i]) +
                  " bytes)";
            return false;
        }
        return true;
    }

    [[nodiscard]] std::string check_accessor(const Item& a) const
    {
        const std::string what = "accessor " + a.name;
        if (!a.value->is_object())
            return what + " is no object";
        const json& acc = *a.value;
        std::uint64_t component = 0;
        std::string why = component_bytes(acc, component);
        if (!why.empty())
            return what + ": " + why;
        const auto type = acc.find("type");
        const std::uint64_t components =
            type != acc.end() && type->is_string() ? type_components(type->get<std::string>()) : 0;
        if (components == 0)
            return what + ": its type is no glTF type";
        const std::uint64_t element = component * components;
        std::uint64_t count = 0;
        std::uint64_t offset = 0;
        if (!member_size(acc, "count", 0, count) || !member_size(acc, "byteOffset", 0, offset))
            return what + ": its count or byteOffset is no size";
        if (acc.contains("bufferView")) {
            // The stride: the accessor's own (1.0), else the view's (2.0),
            // else packed.
            std::uint64_t stride = 0;
            const Item* view = find(views_, acc["bufferView"]);
            if (view && !member_size(*view->value, "byteStride", 0, stride))
                return "buffer view " + view->name + ": its byteStride is no size";
            std::uint64_t own = 0;
            if (!member_size(acc, "byteStride", 0, own))
                return what + ": its byteStride is no size";
            stride = own ? own : stride ? stride : element;
            if (!fits(acc["bufferView"], offset, count, stride, element, why))
                return what + why;
        }
        const auto sparse = acc.find("sparse");
        return sparse == acc.end() ? "" : check_sparse(what, *sparse, count, element);
    }

    [[nodiscard]] std::string check_sparse(const std::string& what, const json& sparse, std::uint64_t count,
                                           std::uint64_t element) const
    {
        std::uint64_t changed = 0;
        if (!sparse.is_object() || !member_size(sparse, "count", 0, changed))
            return what + ": its sparse count is no size";
        if (changed > count)
            return what + " changes " + std::to_string(changed) + " of its " + std::to_string(count) + " elements";
        const auto indices = sparse.find("indices");
        const auto values = sparse.find("values");
        if (indices == sparse.end() || values == sparse.end() || !indices->is_object() || !values->is_object() ||
            !indices->contains("bufferView") || !values->contains("bufferView"))
            return what + ": its sparse indices or values name no buffer view";
        std::uint64_t index_bytes = 0;
        std::string why = component_bytes(*indices, index_bytes);
        if (!why.empty())
            return what + ": sparse indices: " + why;
        std::uint64_t index_offset = 0;
        std::uint64_t value_offset = 0;
        if (!member_size(*indices, "byteOffset", 0, index_offset) ||
            !member_size(*values, "byteOffset", 0, value_offset))
            return what + ": a sparse byteOffset is no size";
        if (!fits((*indices)["bufferView"], index_offset, changed, index_bytes, index_bytes, why) ||
            !fits((*values)["bufferView"], value_offset, changed, element, element, why))
            return what + ": its sparse data" + why;
        return "";
    }

    const json& root_;
    std::string folder_;
    std::uint64_t body_;
    bool has_body_;
    std::vector<Item> buffers_;
    std::vector<std::uint64_t> buffer_bytes_;
    std::vector<Item> views_;
    std::vector<std::uint64_t> view_bytes_;
    std::vector<std::string> view_fault_;
};

}  // namespace

std::string check_gltf_bytes(const std::string& bytes, std::uint64_t file_size, const std::string& folder,
                             bool named_gltf)
{
    std::string text;
    std::uint64_t body = 0;
    bool has_body = false;
    if (bytes.compare(0, 4, "glTF") == 0) {
        // A GLB file whose chunks do not fit in it is the loader's to
        // refuse: it reads no buffer of it.
        if (!split_glb(bytes, file_size, text, body, has_body))
            return "";
    } else {
        const std::size_t start = bytes.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
        if (start == std::string::npos || bytes[start] != '{')
            return named_gltf ? "not a glTF file (no JSON object)" : "";
        text = bytes;
    }
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        if (!named_gltf && bytes.compare(0, 4, "glTF") != 0)
            return "";  // JSON of some other kind
        return "its JSON cannot be read";
    }
    if (!named_gltf && !root.contains("asset") && bytes.compare(0, 4, "glTF") != 0)
        return "";
    return Document(root, folder, body, has_body).check();
}

std::string check_gltf(const std::string& path)
{
    const bool named = has_extension(path, ".gltf") || has_extension(path, ".glb");
    std::ifstream in(path, std::ios::binary);
    struct stat st {};
    if (!in || stat(path.c_str(), &st) != 0)
        return "";  // the loader says why it cannot read it
    const auto file_size = std::uint64_t(st.st_size);
    std::string bytes(std::size_t(std::min<std::uint64_t>(file_size, 20)), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    const bool glb = bytes.compare(0, 4, "glTF") == 0;
    const std::size_t start = bytes.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (!named && !glb && (start == std::string::npos || bytes[start] != '{'))
        return "";
    // A GLB file: its header, its JSON chunk and the next chunk's header;
    // any other: the whole text.
    std::uint64_t wanted = file_size;
    if (glb && bytes.size() == 20)
        wanted = std::min<std::uint64_t>(file_size, 20 + std::uint64_t(le32(bytes, 12)) + 8);
    bytes.resize(std::size_t(wanted));
    if (wanted > 20)
        in.read(bytes.data() + 20, std::streamsize(wanted - 20));
    try {
        return check_gltf_bytes(bytes, file_size, folder_of(path), named);
    } catch (const std::exception&) {
        return "its JSON cannot be read";
    }
}

}  // namespace view
