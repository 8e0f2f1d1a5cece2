# SPDX-License-Identifier: MIT
# The sources of the library and of the program, by folder, in one place for
# the tool's build and the browser page's. The folders form layers, each
# including only those below it:
#
#   program: tool/ (main) -> classic/, extended/; tool/temporary_files is
#            the program's list of pending saves, which the driver hands to
#            the extended interface
#   library: api/ -> stream/ -> io/, formats/ -> png/, tga/ -> output/ -> filter/ ->
#            palette/, rules/ -> util/
#
# api/ holds the definitions of the public header's functions, thin over the
# folders below it. Of the program, only the classic run reaches inside the
# library; the extended interface and the tool see its public header alone.

# What the browser page compiles too: the public API and the core with the
# TGA codec, no files, no PNG library (the format registry then holds TGA
# alone).
set(PIXSMOOTH_CORE_SOURCES
  util/failure.cpp util/large_buffers.cpp util/memory_limit.cpp util/parallel.cpp
  rules/pattern_rules.cpp rules/weight_table.cpp
  palette/palette.cpp palette/color_lookup.cpp palette/index_scan.cpp palette/color_order.cpp palette/palette_file.cpp
  filter/blend_avx2.cpp filter/blend_sse2.cpp filter/filter_pass.cpp filter/palette_lock.cpp filter/pixel_blend.cpp filter/sheet_grid.cpp filter/smooth.cpp
  tga/tga_bands.cpp tga/tga_byte_sources.cpp tga/tga_header.cpp tga/tga_pixel_decoders.cpp
  tga/tga_encoder.cpp tga/tga_reader.cpp
  formats/content_kinds.cpp formats/format_registry.cpp
  api/failures.cpp api/formats.cpp api/palettes.cpp api/picture_colors.cpp api/smoothing.cpp api/version.cpp api/views.cpp)
# The rest of the installed library: reading and writing files and the PNG
# codec.
set(PIXSMOOTH_FILE_SOURCES
  output/output_file.cpp output/file_commit.cpp
  tga/tga_writer.cpp tga/tga_band_reader.cpp
  stream/picture_stream.cpp stream/tga_stream.cpp stream/png_stream.cpp
  png/png_codec.cpp png/png_decoding.cpp png/png_band_reader.cpp png/png_band_writer.cpp
  io/picture_input.cpp
  api/files.cpp api/passes.cpp api/pass_outputs.cpp api/png_passes.cpp
  api/palette_files.cpp)
# The tool without its main(), for the tests as well; never installed: the
# classic run, the extended interface, and the tool's driver and list of
# pending temporary files.
set(PIXSMOOTH_CLASSIC_SOURCES
  classic/classic_run.cpp classic/failure_lines.cpp classic/state.cpp classic/steps.cpp)
set(PIXSMOOTH_EXTENDED_SOURCES
  extended/batch.cpp extended/batch_job.cpp extended/batch_planner.cpp
  extended/batch_reporter.cpp extended/batch_runner.cpp extended/command_line.cpp
  extended/extended_run.cpp extended/memory_budget.cpp extended/notices.cpp
  extended/shown_text.cpp extended/skipped_files.cpp extended/standard_streams.cpp)
set(PIXSMOOTH_TOOL_SOURCES tool/driver.cpp tool/temporary_files.cpp)
foreach(list PIXSMOOTH_CORE_SOURCES PIXSMOOTH_FILE_SOURCES PIXSMOOTH_CLASSIC_SOURCES
    PIXSMOOTH_EXTENDED_SOURCES PIXSMOOTH_TOOL_SOURCES)
  list(TRANSFORM ${list} PREPEND ${PROJECT_SOURCE_DIR}/src/)
endforeach()
