# The fuzz targets of the package library: each name pairs with one source in targets/ that defines
# LLVMFuzzerTestOneInput, and with its committed seed corpus in corpus/<name>/. Shared by the libFuzzer
# build (fuzz/CMakeLists.txt) and the corpus replay of the tests (fuzz/replay/CMakeLists.txt).
set(LUMIVEXA_FUZZ_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(LUMIVEXA_FUZZ_TARGETS zip-extraction sanitize-relative-path product-parsing preview-decode)
set(LUMIVEXA_FUZZ_SOURCE_zip-extraction "${LUMIVEXA_FUZZ_DIR}/targets/ZipExtractionFuzzer.cpp")
set(LUMIVEXA_FUZZ_SOURCE_sanitize-relative-path "${LUMIVEXA_FUZZ_DIR}/targets/SanitizeRelativePathFuzzer.cpp")
set(LUMIVEXA_FUZZ_SOURCE_product-parsing "${LUMIVEXA_FUZZ_DIR}/targets/ProductParsingFuzzer.cpp")
set(LUMIVEXA_FUZZ_SOURCE_preview-decode "${LUMIVEXA_FUZZ_DIR}/targets/PreviewDecodeFuzzer.cpp")
# The preview checks live outside the package library and need Qt's image readers: the targets named
# here are built with the preview decode's own sources and Qt Gui.
set(LUMIVEXA_FUZZ_PREVIEW_TARGETS preview-decode)
set(LUMIVEXA_FUZZ_PREVIEW_SOURCES
    "${LUMIVEXA_FUZZ_DIR}/../src/previews/PreviewDecode.cpp" "${LUMIVEXA_FUZZ_DIR}/../src/previews/PreviewReadDevice.cpp")
# Custom mutators, for the libFuzzer build only; the replay needs none.
# The zip mutator writes its archives with the test tooling's zip writer.
set(LUMIVEXA_FUZZ_MUTATOR_zip-extraction
    "${LUMIVEXA_FUZZ_DIR}/targets/ZipExtractionMutator.cpp" "${LUMIVEXA_FUZZ_DIR}/../tests/support/ZipWriter.cpp"
    "${LUMIVEXA_FUZZ_DIR}/../tests/support/ZipRecords.cpp")
