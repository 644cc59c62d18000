# zlib, static. Debian's source leaves out zlib's Windows makefiles; its library is the C files at the top.
src=$(fetch zlib)
mkdir -p "$prefix/include" "$prefix/lib" "$work/zlib"
(cd "$work/zlib" && printf '%s\n' "$src"/*.c | xargs -P "$jobs" -n 4 $host-gcc -O2 -c &&
	$host-ar rcs "$prefix/lib/libz.a" ./*.o)
cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
