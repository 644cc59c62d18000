# libsodium, shared: a static one would need SODIUM_STATIC in every user's compile.
src=$(fetch libsodium)
(cd "$src" && ./configure -q --host=$host --prefix="$prefix" --disable-static && make -s -j "$jobs" &&
	make -s install)
# The .pc file names its folder instead of the build's prefix: the library moves into the cache.
sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$prefix/lib/pkgconfig/libsodium.pc"
copy_runtime
