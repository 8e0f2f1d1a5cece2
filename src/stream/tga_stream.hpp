// SPDX-License-Identifier: MIT
#pragma once

#include "output/output_file.hpp"
#include "stream/picture_stream.hpp"
#include "tga/tga_band_reader.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace pixsmooth::detail {

// The two passes' TGA ends: a TGA file read a band at a time, and a TGA
// file written so, as the whole-picture writer writes it.

class TgaBandSource final : public BandSource {
  public:
    explicit TgaBandSource(tga::BandReader& reader) : reader_(reader) {}
    int width() const override { return reader_.width(); }
    int height() const override { return reader_.height(); }
    Failure readRows(int firstRow, int rowCount, std::span<Pixel> pixels,
                     std::vector<std::uint8_t>& stored) const override {
        return reader_.readRows(firstRow, rowCount, pixels, stored);
    }
    const std::uint8_t* bgrRow(const std::vector<std::uint8_t>& stored, int rowCount,
                               int row) const override {
        return reader_.bgrRow(stored, rowCount, row);
    }

  private:
    tga::BandReader& reader_;
};

// Writes a `width` x `height` picture into `file`, byte for byte as
// tga::writeTgaContents writes it whole; a null file (a save refused, or
// one that could not be opened) takes nothing and fails.
class TgaFileSink final : public BandSink {
  public:
    TgaFileSink(PendingFile* file, int width, int height)
        : file_(file), width_(width), height_(height), ok_(file != nullptr) {}
    void writeRows(std::span<const Pixel> pixels) override;
    std::size_t encodedBytesPerPixel() const override;
    bool encodeRows(std::span<const Pixel> pixels, std::span<std::uint8_t> out) const override;
    void writeEncodedRows(std::span<const std::uint8_t> bytes, bool opaque) override;
    bool finish() override;

  private:
    bool writeHeaderOnce();

    PendingFile* file_;
    int width_;
    int height_;
    bool ok_;
    bool started_ = false;
    bool opaque_ = true;
    std::vector<std::uint8_t> bytes_;
};

} // namespace pixsmooth::detail
