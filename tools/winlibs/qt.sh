# Qt, shared: Core, Gui, Widgets, Network (schannel, Windows' own TLS) and Test; nothing else.
# INPUT_opengl=no: switching the OpenGL feature off alone leaves dynamic GL on, which breaks the Windows
# platform plug-in. Tablet events need the wintab headers, which Debian's source drops.
src=$(fetch qt6-base)
cmake -S "$src" -B "$work/build" -G Ninja -Wno-dev \
	-DCMAKE_TOOLCHAIN_FILE="$toolchain" \
	-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
	-DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
	-DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
	-DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_tabletevent=OFF \
	-DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF \
	-DFEATURE_xml=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON \
	-DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
	-DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
	-DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF -DFEATURE_sql_sqlite=OFF
cmake --build "$work/build" -j "$jobs"
cmake --install "$work/build"
copy_runtime
