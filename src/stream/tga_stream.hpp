// SPDX-License-Identifier: MIT
#pragma once

#include "output/output_file.hpp"
#include "stream/picture_stream.hpp"
#include "tga/tga_band_reader.hpp"

#include <atomic>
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
// one that could not be opened) takes nothing and fails. The rows lie at
// offsets known up front, so that the threads of a pass write the bands
// they made, each at its place, all at once.
class TgaFileSink final : public BandSink {
  public:
    TgaFileSink(PendingFile* file, int width, int height)
        : file_(file), width_(width), height_(height), ok_(file != nullptr) {}
    void writeRows(std::span<const Pixel> pixels) override;
    std::size_t encodedBytesPerPixel() const override;
    bool encodeRows(std::span<const Pixel> pixels, std::span<std::uint8_t> out) const override;
    void writeEncodedRows(std::span<const std::uint8_t> bytes, bool opaque) override;
    bool writesRowsAtTheirPlace() const override { return true; }
    void writeEncodedRowsAt(int firstRow, std::span<const std::uint8_t> bytes,
                            bool opaque) override;
    bool finish() override;

  private:
    // The header as an opaque picture has it, which the band of the first
    // row writes, so that the file is whole from its start on as the bands
    // come in.
    bool writeHeader(bool opaque);

    PendingFile* file_;
    int width_;
    int height_;
    // Set from every writing thread.
    std::atomic<bool> ok_;
    std::atomic<bool> opaque_{true};
    std::atomic<bool> headerWritten_{false};
    // Where writeRows() and writeEncodedRows() have got to.
    int nextRow_ = 0;
    std::vector<std::uint8_t> bytes_;
};

} // namespace pixsmooth::detail
