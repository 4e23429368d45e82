// Writing the files of a finished bake (see bake_outputs.h).
#include "app/bake/bake_outputs.h"

#include "app/bake/map_outputs.h"
#include "app/bake/staged_file.h"

namespace {

// The PNG and EXR encoders can fail and fill in `error` themselves, while the PFM cases always
// succeed. A new OutputKind needs a case here, or it ends in the message at the bottom.
bool Encode(const BakeResult& result, const OutputFile& output, std::vector<uint8_t>* bytes,
            std::string* error) {
    switch (output.kind) {
    case OutputKind::DisplayPng:
        return EncodeDisplayPicture(result, output.alpha, output.sixteenBit, bytes, error);
    case OutputKind::MaskPng:
        return EncodeMaskPicture(result, bytes, error);
    case OutputKind::MapsExr:
        return EncodeMapsExr(result, bytes, error);
    case OutputKind::PositionPfm:
        *bytes = EncodePfm(result.position);
        return true;
    case OutputKind::NormalPfm:
        *bytes = EncodePfm(result.normal);
        return true;
    case OutputKind::RadiancePfm:
        *bytes = EncodePfm(result.radiance);
        return true;
    }
    *error = "unknown output kind";
    return false;
}

} // namespace

bool WriteBakeOutputs(const BakeResult& result, const std::vector<OutputFile>& outputs,
                      bool overwrite, bool (*interrupted)(), std::string* error) {
    // staged[i] belongs to outputs[i] throughout, from staging to the rename.
    std::vector<StagedFile> staged(outputs.size());
    for (size_t i = 0; i < outputs.size(); i++) {
        std::vector<uint8_t> bytes;
        // Each output is encoded and staged before the next one starts, so only one file's encoded
        // bytes are held at a time.
        if (!Encode(result, outputs[i], &bytes, error) ||
            !staged[i].Stage(outputs[i].path, bytes, error)) {
            return false;
        }
    }
    // This is the last moment an interruption counts; it is not asked about between the renames,
    // so it cannot split the set.
    if (interrupted != nullptr && interrupted()) {
        *error = "interrupted; no file written";
        return false;
    }
    // A file that appeared during the bake is checked for before any rename,
    // so that all the renames are very likely to succeed together.
    for (const OutputFile& output : outputs) {
        if (!CheckOutputWritable(output.path, overwrite, error)) {
            return false;
        }
    }
    for (size_t i = 0; i < outputs.size(); i++) {
        if (!staged[i].Commit(overwrite, error)) {
            return false;
        }
    }
    return true;
}

int CountCoveredTexels(const RgbImageF& normal) {
    int count = 0;
    // The bound i + 2 keeps an incomplete triple at the end from being read; an empty image gives
    // 0. Texels (0,0,0) and (0,0,1) count as 1.
    for (size_t i = 0; i + 2 < normal.rgb.size(); i += 3) {
        if (normal.rgb[i] != 0.0f || normal.rgb[i + 1] != 0.0f || normal.rgb[i + 2] != 0.0f) {
            count++;
        }
    }
    return count;
}
