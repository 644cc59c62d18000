# OpenSSL's libcrypto, shared (libssl comes along with it: OpenSSL builds its libraries together).
src=$(fetch openssl)
(cd "$src" && ./Configure mingw64 --cross-compile-prefix=$host- --prefix="$prefix" --libdir=lib shared \
	no-tests no-docs no-apps no-module no-legacy >/dev/null && make -s -j "$jobs" build_libs &&
	make -s install_dev install_runtime_libs)
