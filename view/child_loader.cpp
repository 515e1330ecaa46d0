// child_loader.cpp: Open Asset Import in a child process, and the pipe that
// brings its mesh to this one in the arrays' final layout.
#include "child_loader.h"

#include <poll.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/commonMetaData.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "confined_io.h"
#include "readers.h"

namespace view {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// The loader runs in a child process: Open Asset Import 5.2 can abort (its
// internal checks are compiled in), crash or loop for ever on a damaged PLY
// or OFF file, and none of that may take the viewer down. The child reads
// the file and streams the arrays down a pipe in their final layout; the
// parent reads them straight into the vectors that go to the canvas, so the
// parent never holds the loader's scene. Records on the pipe:
//   'P' float                      progress, 0..1
//   'E' uint32 n, n bytes          failure, with the reason
//   'U' uint8 axis, uint8 negative the file's up axis (before the mesh)
//   'M' Header, vertices, colour runs, indices, uint64 vertices in the file
//                                  the mesh
struct Header {
    int32_t mode;
    uint64_t vertices;   // three floats each, in both arrays
    uint64_t indices;
    uint64_t triangles;
    uint64_t lines;
    double sent_at;      // now() when the child began to send the mesh
};

// Colours of `count` vertices: `rgb` for all of them, or (each = 1) three
// floats per vertex following the run.
struct Run {
    uint32_t each;
    uint32_t count;
    float rgb[3];
};

bool write_all(int fd, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

// The loader's records are read by the parent until this time on the
// monotonic clock (0: no limit); a read that would wait past it fails and
// sets `read_timed_out`. Processor time alone does not end a child that
// waits on something (a FIFO, a stalled device) without using any.
double read_deadline = 0;
bool read_timed_out = false;

bool read_all(int fd, void* data, std::size_t n)
{
    char* p = static_cast<char*>(data);
    while (n > 0) {
        if (read_deadline > 0) {
            const double left = read_deadline - now();
            pollfd ready = {fd, POLLIN, 0};
            const int waited = left > 0 ? ::poll(&ready, 1, int(std::min(left * 1000 + 1, 1e9))) : 0;
            if (waited < 0 && errno == EINTR)
                continue;
            if (waited == 0) {
                read_timed_out = true;
                return false;
            }
        }
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

// Writes floats or indices through a buffer, so that the pipe gets large
// writes.
template <class T>
class Stream {
public:
    explicit Stream(int fd) : fd_(fd) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { flush(); }

    void put(T value)
    {
        buffer_[used_++] = value;
        if (used_ == size)
            flush();
    }

    // Writes `n` values from `data` straight through.
    void put(const T* data, std::size_t n)
    {
        flush();
        ok_ = ok_ && write_all(fd_, data, n * sizeof(T));
    }

    bool flush()
    {
        ok_ = ok_ && write_all(fd_, buffer_, used_ * sizeof(T));
        used_ = 0;
        return ok_;
    }

private:
    static const std::size_t size = 16384;
    int fd_;
    T buffer_[size] = {};
    std::size_t used_ = 0;
    bool ok_ = true;
};

// Sends progress records from the loader.
class Reporter : public Assimp::ProgressHandler {
public:
    explicit Reporter(int fd) : fd_(fd) {}

    // cppcheck-suppress unusedFunction ; the loader calls it
    bool Update(float percentage) override
    {
        if (percentage >= 0) {
            char record[1 + sizeof(float)] = {'P'};
            const float share = std::min(percentage, 1.0f);
            std::memcpy(record + 1, &share, sizeof share);
            write_all(fd_, record, sizeof record);
        }
        return true;  // never cancel
    }

private:
    int fd_;
};

// A mesh where a node places it, with the product of the transforms from the
// root down to that node.
struct Placed {
    const aiMesh* mesh;
    aiMatrix4x4 transform;
    bool identity;
};

std::vector<Placed> place_meshes(const aiScene& scene)
{
    std::vector<Placed> placed;
    if (!scene.mRootNode)
        return placed;
    std::vector<std::pair<const aiNode*, aiMatrix4x4>> stack = {{scene.mRootNode, scene.mRootNode->mTransformation}};
    while (!stack.empty()) {
        const aiNode* node = stack.back().first;
        const aiMatrix4x4 transform = stack.back().second;
        stack.pop_back();
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const unsigned m = node->mMeshes[i];
            if (m < scene.mNumMeshes && scene.mMeshes[m])
                placed.push_back({scene.mMeshes[m], transform, transform.IsIdentity()});
        }
        for (unsigned i = node->mNumChildren; i-- > 0;) {
            const aiNode* child = node->mChildren[i];
            if (child)
                stack.emplace_back(child, transform * child->mTransformation);
        }
    }
    return placed;
}

// Whether the face has `corners` corners, each a vertex of the mesh.
bool good_face(const aiMesh& mesh, const aiFace& face, unsigned corners)
{
    if (face.mNumIndices != corners || !face.mIndices)
        return false;
    for (unsigned k = 0; k < corners; ++k)
        if (face.mIndices[k] >= mesh.mNumVertices)
            return false;
    return true;
}

// Faces with 2 and 3 corners that name vertices the mesh has.
struct Counts {
    std::size_t lines = 0, triangles = 0;
};

Counts count_faces(const aiMesh& mesh)
{
    Counts c;
    if (!mesh.mFaces)
        return c;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        c.lines += good_face(mesh, mesh.mFaces[f], 2);
        c.triangles += good_face(mesh, mesh.mFaces[f], 3);
    }
    return c;
}

// The colour that vertices without their own take from the mesh's material.
// Loaders invent a material for files that have none (unnamed, or named
// AI_DEFAULT_MATERIAL_NAME, in white or mid grey); those get the grey.
void material_colour(const aiScene& scene, const aiMesh& mesh, float rgb[3])
{
    rgb[0] = rgb[1] = rgb[2] = default_grey;
    if (mesh.mMaterialIndex >= scene.mNumMaterials || !scene.mMaterials[mesh.mMaterialIndex])
        return;
    const aiMaterial& material = *scene.mMaterials[mesh.mMaterialIndex];
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0 ||
        std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0)
        return;
    aiColor4D diffuse;
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS) {
        rgb[0] = diffuse.r;
        rgb[1] = diffuse.g;
        rgb[2] = diffuse.b;
    }
}

// Positions, with each mesh's node transform applied.
void send_positions(const std::vector<Placed>& meshes, int fd)
{
    static_assert(sizeof(aiVector3D) == 3 * sizeof(float), "aiVector3D is three floats");
    Stream<float> out(fd);
    for (const Placed& p : meshes) {
        const aiMesh& m = *p.mesh;
        if (!m.mVertices) {
            for (std::size_t v = 0; v < 3 * std::size_t(m.mNumVertices); ++v)
                out.put(0.0f);
        } else if (p.identity) {
            out.put(&m.mVertices[0].x, 3 * std::size_t(m.mNumVertices));
        } else {
            for (unsigned v = 0; v < m.mNumVertices; ++v) {
                const aiVector3D q = p.transform * m.mVertices[v];
                out.put(q.x);
                out.put(q.y);
                out.put(q.z);
            }
        }
    }
}

// Colours as runs, one per mesh: one colour for all its vertices (most
// files), or one per vertex.
void send_colours(const aiScene& scene, const std::vector<Placed>& meshes, int fd)
{
    for (const Placed& p : meshes) {
        const aiMesh& m = *p.mesh;
        Run run{m.HasVertexColors(0) ? 1U : 0U, m.mNumVertices, {0, 0, 0}};
        if (!run.each)
            material_colour(scene, m, run.rgb);
        if (!write_all(fd, &run, sizeof run))
            return;
        if (!run.each)
            continue;
        Stream<float> out(fd);
        for (unsigned v = 0; v < m.mNumVertices; ++v) {
            out.put(m.mColors[0][v].r);
            out.put(m.mColors[0][v].g);
            out.put(m.mColors[0][v].b);
        }
    }
}

// Faces of `corners` corners, numbered as the vertices are sent.
void send_faces(const std::vector<Placed>& meshes, unsigned corners, int fd)
{
    Stream<unsigned> out(fd);
    unsigned base = 0;
    for (const Placed& p : meshes) {
        const aiMesh& m = *p.mesh;
        for (unsigned f = 0; f < m.mNumFaces; ++f) {
            const aiFace& face = m.mFaces[f];
            if (!good_face(m, face, corners))
                continue;
            for (unsigned k = 0; k < corners; ++k)
                out.put(base + face.mIndices[k]);
        }
        base += m.mNumVertices;
    }
}

// Whether the loader gave every corner of the mesh's faces a vertex of its
// own, in order (OBJ, STL): the file's vertices are then the mesh's
// distinct positions, not its vertices.
bool corners_of_their_own(const aiMesh& m)
{
    if (!m.mVertices || !m.mFaces || m.mNumFaces == 0)
        return false;
    std::size_t next = 0;
    for (unsigned f = 0; f < m.mNumFaces; ++f) {
        const aiFace& face = m.mFaces[f];
        if (!face.mIndices && face.mNumIndices > 0)
            return false;
        for (unsigned k = 0; k < face.mNumIndices; ++k)
            if (face.mIndices[k] != next++)
                return false;
    }
    return next == m.mNumVertices;
}

// The distinct positions among the vertices of several meshes, by their
// bits, in an open addressing table at most half full. A slot holds a
// vertex's number (counted across the meshes) and the top half of its
// position's hash, which picks the slot: a slot of another position is
// passed over, and the table doubles, without a look at the vertices.
// It starts sized for a sixth of the vertices as positions, as a loader's
// mesh holds each position several times (a grid's is in six triangles),
// and doubles as it fills (for a 1M-triangle OBJ, 500,000 positions, 8 MB).
class Positions {
public:
    explicit Positions(std::size_t vertices)
    {
        std::size_t size = 1024;
        while (3 * size < vertices)
            size *= 2;
        table_.assign(size, empty);
    }

    void add(const aiVector3D* v, unsigned n)
    {
        firsts_.push_back(total_);
        meshes_.push_back(v);
        const std::size_t ahead = 8;
        for (unsigned i = 0; i < n; ++i) {
            if (i + ahead < n)
                prefetch(hash(v + i + ahead));
            enter(total_ + i, v + i);
        }
        total_ += n;
    }

    [[nodiscard]] std::size_t distinct() const { return entered_; }

private:
    static constexpr uint64_t empty = std::numeric_limits<uint64_t>::max();

    [[nodiscard]] const aiVector3D* at(unsigned v) const
    {
        std::size_t m = firsts_.size() - 1;
        if (v < firsts_[m])
            m = std::size_t(std::upper_bound(firsts_.begin(), firsts_.end(), v) - firsts_.begin()) - 1;
        return meshes_[m] + (v - firsts_[m]);
    }

    static bool same_bits(const aiVector3D* a, const aiVector3D* b)
    {
        uint32_t u[3];
        uint32_t v[3];
        std::memcpy(u, &a->x, sizeof u);
        std::memcpy(v, &b->x, sizeof v);
        return u[0] == v[0] && u[1] == v[1] && u[2] == v[2];
    }

    static uint64_t hash(const aiVector3D* p)
    {
        uint32_t bits[3];
        std::memcpy(bits, &p->x, sizeof bits);
        uint64_t h = 0x9e3779b97f4a7c15ULL;
        for (const uint32_t b : bits) {
            h = (h ^ b) * 0xff51afd7ed558ccdULL;
            h ^= h >> 32;
        }
        return h;
    }

    void prefetch(uint64_t h) const
    {
#if defined(__GNUC__)
        __builtin_prefetch(table_.data() + ((h >> 32) & (table_.size() - 1)));
#else
        (void)h;
#endif
    }

    // Enters vertex v, at p, unless its position is in already.
    void enter(unsigned v, const aiVector3D* p)
    {
        if (2 * (entered_ + 1) > table_.size())
            grow();
        const uint64_t h = hash(p);
        const uint64_t top = h & ~uint64_t(0xffffffff);
        const std::size_t mask = table_.size() - 1;
        for (std::size_t slot = std::size_t(top >> 32) & mask;; slot = (slot + 1) & mask) {
            const uint64_t e = table_[slot];
            if (e == empty) {
                table_[slot] = top | v;
                ++entered_;
                return;
            }
            if ((e & ~uint64_t(0xffffffff)) == top && same_bits(at(unsigned(e)), p))
                return;
        }
    }

    void grow()
    {
        std::vector<uint64_t> old(2 * table_.size(), empty);
        old.swap(table_);
        const std::size_t mask = table_.size() - 1;
        for (const uint64_t e : old) {
            if (e == empty)
                continue;
            std::size_t slot = std::size_t(e >> 32) & mask;
            while (table_[slot] != empty)
                slot = (slot + 1) & mask;
            table_[slot] = e;
        }
    }

    std::vector<uint64_t> table_;
    std::vector<unsigned> firsts_;  // the number of each mesh's first vertex
    std::vector<const aiVector3D*> meshes_;
    unsigned total_ = 0;
    std::size_t entered_ = 0;
};

// The vertices the file holds, of the meshes sent, each mesh counted once
// however many nodes place it: a mesh's vertices, or its distinct positions
// where the loader gave every corner a vertex of its own.
uint64_t file_vertices(const std::vector<Placed>& sent)
{
    std::vector<const aiMesh*> meshes;
    for (const Placed& p : sent)
        if (std::find(meshes.begin(), meshes.end(), p.mesh) == meshes.end())
            meshes.push_back(p.mesh);
    uint64_t count = 0;
    std::vector<const aiMesh*> split;
    std::size_t corners = 0;
    for (const aiMesh* m : meshes) {
        if (corners_of_their_own(*m)) {
            split.push_back(m);
            corners += m->mNumVertices;
        } else {
            count += m->mNumVertices;
        }
    }
    Positions positions(corners);
    for (const aiMesh* m : split)
        positions.add(m->mVertices, m->mNumVertices);
    return count + positions.distinct();
}

// Sends the scene as the mesh to draw; returns "" or the reason it cannot be
// drawn (nothing is sent then).
std::string send_scene(const aiScene& scene, Forced forced, int fd)
{
    const std::vector<Placed> placed = place_meshes(scene);
    std::vector<Counts> counts;
    Counts all;
    std::size_t vertices = 0;
    for (const Placed& p : placed) {
        counts.push_back(forced == Forced::points ? Counts() : count_faces(*p.mesh));
        all.lines += counts.back().lines;
        all.triangles += counts.back().triangles;
        vertices += p.mesh->mNumVertices;
    }
    if (vertices == 0)
        return "no vertices";

    Header h{vorn::DRAW_POINTS, 0, 0, 0, 0, 0};
    if (all.triangles > 0) {
        h.mode = forced == Forced::wireframe ? vorn::DRAW_WIREFRAME : vorn::DRAW_TRIANGLES;
        h.triangles = all.triangles;
    } else if (all.lines > 0) {
        h.mode = vorn::DRAW_LINES;
        h.lines = all.lines;
    }
    const unsigned corners = h.mode == vorn::DRAW_LINES ? 2 : 3;
    h.indices = corners * (h.triangles + h.lines);
    // The meshes whose vertices are sent: all of them for points, else those
    // with faces of the mode's kind.
    std::vector<Placed> sent;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (h.mode == vorn::DRAW_POINTS || (corners == 3 ? counts[i].triangles : counts[i].lines) > 0) {
            sent.push_back(placed[i]);
            h.vertices += placed[i].mesh->mNumVertices;
        }
    }
    if (h.vertices > std::numeric_limits<unsigned>::max())
        return "more vertices than 32-bit indices can number";

    const char tag = 'M';
    h.sent_at = now();
    if (!write_all(fd, &tag, 1) || !write_all(fd, &h, sizeof h))
        return "";
    // The file's vertices are counted while the mesh goes down the pipe;
    // without the memory to count them, the summary gives the loader's.
    uint64_t in_file = 0;
    const auto count = [&sent, &in_file] {
        try {
            in_file = file_vertices(sent);
        } catch (const std::bad_alloc&) {
            in_file = 0;
        }
    };
    std::thread counting;
    try {
        counting = std::thread(count);
    } catch (const std::system_error&) {
        count();
    }
    send_positions(sent, fd);
    send_colours(scene, sent, fd);
    if (h.indices > 0)
        send_faces(sent, corners, fd);
    if (counting.joinable())
        counting.join();
    write_all(fd, &in_file, sizeof in_file);
    return "";
}

// The up axis of formats whose files hold another than Y, by the name the
// loader gives the format. Z: STL, 3MF and AMF (CAD and 3D printing),
// Blender and Valve's SMD. -Z for 3DS: the loader turns a 3DS file a
// quarter turn about x, as if its z were up, but the files shown here (and
// by other viewers, which show them untouched) hold y up, which the turn
// takes to -z. The loader turns DXF and Collada's stated axis to Y itself.
struct FormatUp {
    const char* name;  // a part of the loader's name for the format
    uint8_t axis;      // 0, 1, 2: x, y, z
    bool negative;
};
const FormatUp format_up[] = {
    {"(STL)", 2, false},      {"3mf", 2, false},       {"(AMF)", 2, false},
    {"Blender 3D", 2, false}, {"Valve SMD", 2, false}, {"Discreet 3DS", 2, true},
};

// The up axis the file states (FBX: UpAxis and UpAxisSign in the scene's
// metadata), else its format's (format_up). Sends nothing when there is
// neither.
void send_up(const aiScene& scene, int fd)
{
    const uint8_t none = 3;
    uint8_t record[3] = {'U', none, 0};
    int32_t axis = -1;
    aiString format;
    if (scene.mMetaData && scene.mMetaData->Get("UpAxis", axis) && axis >= 0 && axis <= 2) {
        int32_t sign = 1;
        record[1] = uint8_t(axis);
        record[2] = scene.mMetaData->Get("UpAxisSign", sign) && sign < 0 ? 1 : 0;
    } else if (scene.mMetaData && scene.mMetaData->Get(AI_METADATA_SOURCE_FORMAT, format)) {
        const std::string name = format.C_Str();
        for (const FormatUp& f : format_up)
            if (name.find(f.name) != std::string::npos) {
                record[1] = f.axis;
                record[2] = f.negative ? 1 : 0;
            }
    }
    if (record[1] != none)
        write_all(fd, record, sizeof record);
}

void send_failure(int fd, const std::string& reason)
{
    const char tag = 'E';
    const auto n = uint32_t(reason.size());
    write_all(fd, &tag, 1);
    write_all(fd, &n, sizeof n);
    write_all(fd, reason.data(), n);
}

// One line of the loader's message: no newlines, no trailing blanks or dot.
std::string one_line(const char* text)
{
    std::string s = text ? text : "";
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    while (!s.empty() && (s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s.empty() ? "the loader gave no reason" : s;
}

// The child's side: reads the file and sends the mesh or the reason; never
// returns.
[[noreturn]] void load_in_child(const std::string& path, Forced forced, int fd, rlim_t cpu_seconds, pid_t parent)
{
    // A parent that ends (or exits on a failure of its own while the child
    // still reads) takes the child with it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(0);
    // What the loader says when it fails, and whatever the C++ runtime or
    // a sanitizer says when it crashes, is not for the user: the parent
    // words the failure. Crashes end the child plainly (the signal handlers
    // inherited from SDL would shut SDL down, on the parent's X connection).
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0)
        dup2(null, 2);
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE, SIGXCPU, SIGTERM, SIGINT})
        std::signal(sig, SIG_DFL);
    // A loader caught in a loop is ended by its processor time.
    const rlimit cpu = {cpu_seconds, cpu_seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    Hold().reached(0);
    try {
        Assimp::Importer importer;
        // The importer owns its progress handler and its file access, and
        // deletes them.
        importer.SetProgressHandler(new Reporter(fd));  // NOLINT(cppcoreguidelines-owning-memory)
        auto* io = new ConfinedIO(path);                 // NOLINT(cppcoreguidelines-owning-memory)
        importer.SetIOHandler(io);
        // Only what the canvas draws: polygons split into triangles. Node
        // transforms are applied while sending (cheaper than the loader's
        // aiProcess_PreTransformVertices, which copies every mesh again), and
        // vertices are not joined (aiProcess_JoinIdenticalVertices costs 3 to
        // 10 times the load).
        const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
        if (!io->refused().empty()) {
            send_failure(fd, io->refused());
        } else if (!scene) {
            const std::string why = one_line(importer.GetErrorString());
            send_failure(fd, why.find("No suitable reader found") != std::string::npos
                                 ? "unknown format (no reader accepts it)"
                                 : "cannot read it: " + why);
        } else {
            send_up(*scene, fd);
            const std::string reason = send_scene(*scene, forced, fd);
            if (!reason.empty())
                send_failure(fd, reason);
            // The process's end releases the scene at once; freeing it piece
            // by piece first would only keep the parent waiting.
            _exit(0);
        }
    } catch (const std::bad_alloc&) {
        send_failure(fd, "not enough memory to load it");
    } catch (const std::exception& e) {
        send_failure(fd, "cannot read it: " + one_line(e.what()));
    } catch (...) {
        send_failure(fd, "cannot read it");
    }
    _exit(0);  // no exit hooks: they are the parent's (SDL, the canvas)
}

// Reads the arrays of a mesh record into `mesh`; false if the stream broke
// off. `waited`: the seconds the mesh waited for this process to read it.
bool receive_mesh(int fd, Mesh& mesh, double& waited)
{
    Header h{};
    if (!read_all(fd, &h, sizeof h) || h.vertices > std::numeric_limits<unsigned>::max() ||
        h.indices > (uint64_t(1) << 40))
        return false;
    waited = std::max(0.0, now() - h.sent_at);
    mesh.mode = vorn::DrawMode(h.mode);
    mesh.triangles = std::size_t(h.triangles);
    mesh.lines = std::size_t(h.lines);
    size_fresh(mesh.vertices, std::size_t(3 * h.vertices));
    size_fresh(mesh.colors, std::size_t(3 * h.vertices));
    size_fresh(mesh.indices, std::size_t(h.indices));
    if (!read_all(fd, mesh.vertices.data(), mesh.vertices.size() * sizeof(float)))
        return false;
    float* rgb = mesh.colors.data();
    std::size_t left = std::size_t(h.vertices);
    while (left > 0) {
        Run run{};
        if (!read_all(fd, &run, sizeof run) || run.count > left)
            return false;
        if (run.each) {
            if (!read_all(fd, rgb, 3 * std::size_t(run.count) * sizeof(float)))
                return false;
        } else {
            for (std::size_t v = 0; v < run.count; ++v)
                std::memcpy(rgb + 3 * v, run.rgb, sizeof run.rgb);
        }
        rgb += 3 * std::size_t(run.count);
        left -= run.count;
    }
    uint64_t in_file = 0;
    if (!read_all(fd, mesh.indices.data(), mesh.indices.size() * sizeof(unsigned)) ||
        !read_all(fd, &in_file, sizeof in_file))
        return false;
    mesh.file_vertices = std::size_t(in_file);
    return true;
}

// Reads the up axis record after its tag into `mesh`; false if the stream
// broke off or the record makes no sense.
bool receive_up(int fd, Mesh& mesh)
{
    uint8_t up[2] = {0, 0};
    if (!read_all(fd, up, sizeof up) || up[0] > 2)
        return false;
    mesh.up_axis = up[0];
    mesh.up_sign = up[1] != 0 ? -1 : 1;
    return true;
}

// The parent's side: reads the child's records into `mesh`. Returns "" or
// the reason; "-" when the stream broke off (the child died).
std::string receive(int fd, Mesh& mesh, const Progress& progress, double& waited)
{
    const char* const broken = "-";
    char tag = 0;
    while (read_all(fd, &tag, 1)) {
        if (tag == 'P') {
            float share = 0;
            if (!read_all(fd, &share, sizeof share))
                return broken;
            if (progress)
                progress(share);
        } else if (tag == 'U' && receive_up(fd, mesh)) {
            continue;  // the file's up axis; a broken one ends below
        } else if (tag == 'E') {
            uint32_t n = 0;
            if (!read_all(fd, &n, sizeof n) || n > 4096)
                return broken;
            std::string reason(n, ' ');
            return read_all(fd, &reason[0], n) ? reason : broken;  // NOLINT(readability-container-data-pointer): C++14 has no non-const data()
        } else {
            return tag == 'M' && receive_mesh(fd, mesh, waited) ? "" : broken;
        }
    }
    return broken;
}

}  // namespace

ChildLoader::~ChildLoader()
{
    if (child_ < 0)
        return;
    ::close(fd_);
    kill(child_, SIGKILL);
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string ChildLoader::start(const std::string& path, Forced forced, double started, double time_limit)
{
    started_ = started;
    struct stat st {};
    stat(path.c_str(), &st);
    cpu_seconds_ = 3 + (unsigned long)(st.st_size >> 20);
    // Twice the processor time and some: a loader may share the processor,
    // or wait for a slow disk now and then.
    wall_seconds_ = time_limit > 0 ? time_limit : double(2 * cpu_seconds_ + 4);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::string("cannot start the loader: ") + std::strerror(errno);
    // Bigger writes, fewer switches between the two processes.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return std::string("cannot start the loader: ") + std::strerror(error);
    }
    if (child == 0) {
        ::close(fds[0]);
        load_in_child(path, forced, fds[1], rlim_t(cpu_seconds_), parent);
    }
    ::close(fds[1]);
    child_ = child;
    fd_ = fds[0];
    return "";
}

std::string ChildLoader::finish(Mesh& mesh, const Progress& progress, double& waited)
{
    std::string reason;
    waited = 0;
    read_deadline = started_ + wall_seconds_;
    read_timed_out = false;
    try {
        reason = receive(fd_, mesh, progress, waited);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory to load it";
    }
    read_deadline = 0;
    if (read_timed_out) {
        kill(child_, SIGKILL);
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", wall_seconds_);
        reason = std::string("the loader did not finish within ") + limit +
                 " s (a damaged file, or one that waits on a pipe or device?)";
    }
    ::close(fd_);  // a child still writing gets SIGPIPE
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    fd_ = -1;
    if (reason == "-") {
        const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        if (signal == SIGXCPU)
            reason = "the loader gave up after " + std::to_string(cpu_seconds_) +
                     " s of processor time (a damaged file?)";
        else if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP)
            // Control-C on the terminal reaches the loader too: the file
            // is not to blame.
            reason = std::string("loading was interrupted (") + strsignal(signal) + ")";
        else if (signal != 0)
            reason = std::string("the loader crashed on it (") + strsignal(signal) + "): a damaged file?";
        else
            reason = "the loader crashed on it: a damaged file?";
    }
    if (!reason.empty())
        mesh = Mesh();
    return reason;
}

}  // namespace view
