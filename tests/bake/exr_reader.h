// An OpenEXR file's float channels read back by name, for the tests.
#pragma once

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <map>
#include <string>
#include <vector>

// Reads an OpenEXR file into one float vector per channel, keyed by the channel's name. A
// std::exception thrown on the way does not reach the caller: its text lands in error and ok stays
// false. Check ok before using channels, which may by then hold vectors that were sized but never
// filled.
struct ExrChannels {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    std::map<std::string, std::vector<float>> channels; // rows top down
};

inline ExrChannels ReadExrFile(const std::string& path) {
    ExrChannels out;
    try {
        Imf::InputFile file(path.c_str(), 0);
        const Imath::Box2i window = file.header().dataWindow();
        out.width = window.max.x - window.min.x + 1;
        out.height = window.max.y - window.min.y + 1;
        Imf::FrameBuffer frame;
        for (auto c = file.header().channels().begin(); c != file.header().channels().end(); ++c) {
            std::vector<float>& values = out.channels[c.name()];
            // The size is final before the address goes into the frame buffer, and a std::map
            // never moves its elements, so the pointers hold until readPixels.
            values.resize((size_t)out.width * out.height);
            frame.insert(c.name(), Imf::Slice(Imf::FLOAT, (char*)values.data(), sizeof(float),
                                              sizeof(float) * out.width));
        }
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
        out.ok = true;
    } catch (const std::exception& failure) {
        out.error = failure.what();
    }
    return out;
}
