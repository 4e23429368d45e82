// The baked maps as one OpenEXR file (see exr_file.h).
#include "app/bake/exr_file.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>

#include <cstring>
#include <exception>

namespace {

// The file's bytes gathered in memory, so that they go through the staged
// writing like every other output.
class MemoryStream : public Imf::OStream {
public:
    explicit MemoryStream(std::vector<uint8_t>* bytes) : Imf::OStream("memory"), bytes(bytes) {}

    // Writes at the current position, which seekp may have moved back into bytes already held:
    // those are overwritten, and the vector grows only past its end. With 100 bytes held, 20 bytes
    // at position 90 make it 110, while 4 bytes at position 8 leave it at 100.
    void write(const char c[], int n) override {
        if (position + n > bytes->size()) {
            bytes->resize(position + n);
        }
        std::memcpy(bytes->data() + position, c, (size_t)n);
        position += n;
    }
    uint64_t tellp() override { return position; }
    void seekp(uint64_t pos) override { position = pos; }

private:
    std::vector<uint8_t>* bytes;
    uint64_t position = 0;
};

struct Layer {
    const char* names[3];
    const RgbImageF* image;
};

} // namespace

// The radiance map's size serves for every layer and for the mask, so all of them must share it.
bool EncodeExr(const ExrMaps& maps, std::vector<uint8_t>* bytes, std::string* error) {
    const int width = maps.radiance->width;
    const int height = maps.radiance->height;
    const size_t texels = (size_t)width * height;
    // The frame buffer keeps only pointers, so this array has to live until writePixels has run.
    std::vector<float> alpha(texels);
    for (size_t i = 0; i < texels; i++) {
        alpha[i] = (*maps.coverage)[i] != 0 ? 1.0f : 0.0f;
    }
    const Layer layers[] = {
        {{"R", "G", "B"}, maps.radiance},
        {{"position.X", "position.Y", "position.Z"}, maps.position},
        {{"normal.X", "normal.Y", "normal.Z"}, maps.normal},
    };

    bytes->clear();
    try {
        Imf::Header header(width, height);
        header.compression() = Imf::ZIP_COMPRESSION;
        Imf::FrameBuffer frame;
        header.channels().insert("A", Imf::Channel(Imf::FLOAT));
        frame.insert(
            "A", Imf::Slice(Imf::FLOAT, (char*)alpha.data(), sizeof(float), sizeof(float) * width));
        for (const Layer& layer : layers) {
            for (int c = 0; c < 3; c++) {
                header.channels().insert(layer.names[c], Imf::Channel(Imf::FLOAT));
                // The floats are interleaved: channel c starts c floats in and steps 12 bytes per
                // texel. In a map 4 texels wide the next row starts 48 bytes on.
                frame.insert(layer.names[c],
                             Imf::Slice(Imf::FLOAT, (char*)(layer.image->rgb.data() + c),
                                        3 * sizeof(float), 3 * sizeof(float) * width));
            }
        }
        // Declared before the file and so destroyed after it: the file's destructor still goes
        // back through the stream to fill in the line offset table.
        MemoryStream stream(bytes);
        Imf::OutputFile file(stream, header, 0);
        file.setFrameBuffer(frame);
        file.writePixels(height);
    } catch (const std::exception& failure) {
        *error = std::string("cannot encode the OpenEXR file: ") + failure.what();
        bytes->clear();
        return false;
    }
    return true;
}
