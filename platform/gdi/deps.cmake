# GDI text: FreeType rasterises, fontconfig finds the face; iconv is in glibc.
pkg_check_modules(FREETYPE2 REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(platform PRIVATE PkgConfig::FREETYPE2 PkgConfig::FONTCONFIG)
