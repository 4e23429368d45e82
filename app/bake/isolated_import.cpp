// The import run in a child process (ImportSceneIsolated in scene_import.h).
//
// The child imports the model and writes the outcome to a pipe: a tag byte
// (1 imported, 0 refused), then either the message or the scene, every
// array as its length followed by its bytes. The parent reads until the end
// of the pipe, then collects the child. A child that dies by a signal, or
// whose data ends early, is reported as the importer's failure on this
// model; the parent goes on.
#include "app/bake/scene_import.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using rb::xfile::MeshData;
using rb::xfile::MeshMaterial;

// Appends values as raw bytes in the host's layout. That is enough because the reader is the other
// side of a fork: the same program, with the same type sizes and byte order.
class Writer {
public:
    void Bytes(const void* data, size_t size) {
        const uint8_t* p = (const uint8_t*)data;
        out.insert(out.end(), p, p + size);
    }
    void Size(size_t value) { Bytes(&value, sizeof value); }
    // Copies the elements' own memory, so T must be trivially copyable. A type that holds a string
    // or a vector has to be written field by field, as Encode does.
    template <typename T>
    void Array(const std::vector<T>& items) {
        Size(items.size());
        Bytes(items.data(), items.size() * sizeof(T));
    }
    void Text(const std::string& text) {
        Size(text.size());
        Bytes(text.data(), text.size());
    }
    std::vector<uint8_t> out;
};

// Takes values back in the order Writer put them in. `at` never passes the end of the input, so
// in.size() - at cannot wrap, and a refused read consumes nothing. The input is held by reference
// and must outlive the reader.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& in) : in(in) {}
    bool Bytes(void* data, size_t size) {
        if (size > in.size() - at) {
            return false;
        }
        if (size == 0) {
            return true; // an empty array has no storage to copy into
        }
        std::memcpy(data, in.data() + at, size);
        at += size;
        return true;
    }
    bool Size(size_t* value) { return Bytes(value, sizeof *value); }
    template <typename T>
    bool Array(std::vector<T>* items) {
        size_t count = 0;
        // Checks the count against the bytes left before resizing, so a damaged length cannot ask
        // for a huge allocation. Dividing avoids an overflow in count * sizeof(T): with 100 bytes
        // left and 12-byte elements, 8 pass and 9 are refused.
        if (!Size(&count) || count > (in.size() - at) / sizeof(T)) {
            return false;
        }
        items->resize(count);
        return Bytes(items->data(), count * sizeof(T));
    }
    bool Text(std::string* text) {
        std::vector<char> chars;
        if (!Array(&chars)) {
            return false;
        }
        text->assign(chars.begin(), chars.end());
        return true;
    }

private:
    const std::vector<uint8_t>& in;
    size_t at = 0;
};

// The order of the writes is the format: nothing in the data names a field, so Decode must read
// the same ones in the same order. A change here needs the matching change there.
std::vector<uint8_t> Encode(bool imported, const ImportedScene& scene, const std::string& error) {
    Writer w;
    const uint8_t tag = imported ? 1 : 0;
    w.Bytes(&tag, 1);
    if (!imported) {
        w.Text(error);
        return w.out;
    }
    const MeshData& m = scene.mesh;
    w.Bytes(&m.fvf, sizeof m.fvf);
    w.Array(m.positions);
    w.Array(m.normals);
    w.Array(m.colors);
    w.Array(m.texcoords);
    w.Array(m.indices);
    w.Array(m.attributes);
    w.Size(m.materials.size());
    for (const MeshMaterial& material : m.materials) {
        w.Bytes(&material.material, sizeof material.material);
        const uint8_t hasTexture = material.hasTexture;
        w.Bytes(&hasTexture, 1);
        w.Text(material.textureFilename);
    }
    const int sets[2] = {scene.uvSet, scene.uvSets};
    w.Bytes(sets, sizeof sets);
    w.Size(scene.embedded.size());
    for (const auto& [name, file] : scene.embedded) {
        w.Text(name);
        w.Text(file.extension);
        w.Array(file.bytes);
    }
    return w.out;
}

// False when the data is not a whole outcome.
bool Decode(const std::vector<uint8_t>& bytes, bool* imported, ImportedScene* scene,
            std::string* error) {
    Reader r(bytes);
    uint8_t tag = 0;
    if (!r.Bytes(&tag, 1)) {
        return false;
    }
    *imported = tag == 1;
    if (!*imported) {
        return r.Text(error);
    }
    MeshData& m = scene->mesh;
    size_t materials = 0;
    // The materials vary in length, so their count cannot be checked as Array does it. Each one
    // takes more than a byte of data, so a count above the total size cannot be genuine.
    if (!r.Bytes(&m.fvf, sizeof m.fvf) || !r.Array(&m.positions) || !r.Array(&m.normals) ||
        !r.Array(&m.colors) || !r.Array(&m.texcoords) || !r.Array(&m.indices) ||
        !r.Array(&m.attributes) || !r.Size(&materials) || materials > bytes.size()) {
        return false;
    }
    m.materials.resize(materials);
    for (MeshMaterial& material : m.materials) {
        uint8_t hasTexture = 0;
        if (!r.Bytes(&material.material, sizeof material.material) || !r.Bytes(&hasTexture, 1) ||
            !r.Text(&material.textureFilename)) {
            return false;
        }
        material.hasTexture = hasTexture != 0;
    }
    int sets[2] = {0, 0};
    size_t embedded = 0;
    if (!r.Bytes(sets, sizeof sets) || !r.Size(&embedded) || embedded > bytes.size()) {
        return false;
    }
    scene->uvSet = sets[0];
    scene->uvSets = sets[1];
    for (size_t i = 0; i < embedded; i++) {
        std::string name;
        ImportedScene::Embedded file;
        if (!r.Text(&name) || !r.Text(&file.extension) || !r.Array(&file.bytes)) {
            return false;
        }
        scene->embedded.emplace(std::move(name), std::move(file));
    }
    return true;
}

// One write may take only part of the bytes, so the loop goes on after the part taken. A call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

// A read error ends the loop just as the end of the pipe does. The caller gets what arrived so
// far, and Decode fails if that is too short.
std::vector<uint8_t> ReadAll(int fd) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

} // namespace

// True only when the child imported the model. When the child refused it, Decode succeeds and
// `error` holds the child's own message. After a result that is not whole, `scene` may be partly
// filled.
bool ImportSceneIsolated(const std::string& path, int uvSet, ImportedScene* scene,
                         std::string* error) {
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("cannot start the importer (") + std::strerror(errno) + ")";
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        *error = std::string("cannot start the importer (") + std::strerror(errno) + ")";
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        ImportedScene imported;
        std::string message;
        const bool ok = ImportScene(path, uvSet, &imported, &message);
        // _exit skips the exit handlers and does not flush the stdio buffers copied from the
        // parent, whose pending output would otherwise appear twice. Status 0 says that the
        // outcome was written in full, even when it is a refusal.
        _exit(WriteAll(fds[1], Encode(ok, imported, message)) ? 0 : 1);
    }
    // The parent has to give up its own write end: read reports the end of the pipe only when no
    // copy of that end is open.
    close(fds[1]);
    // Reading comes before waiting. A scene larger than the pipe's buffer blocks the child in
    // write until someone reads, so waiting first would hang both processes.
    const std::vector<uint8_t> bytes = ReadAll(fds[0]);
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (WIFSIGNALED(status)) {
        *error = "the importer failed on the model (it stopped with signal " +
                 std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status)) + ")";
        return false;
    }
    bool imported = false;
    *scene = ImportedScene{};
    // The data is decoded only after an exit with status 0. This message replaces whatever a
    // failed Decode left in `error`.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !Decode(bytes, &imported, scene, error)) {
        *error = "the importer failed on the model (its result did not come back whole)";
        return false;
    }
    return imported;
}
