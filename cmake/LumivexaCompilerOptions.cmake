# Compiler settings shared by every target of the project.

add_compile_options(-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)
if(LUMIVEXA_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

if(LUMIVEXA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Two builds of one commit in different folders give the same bytes (the packages).
if(LUMIVEXA_REPRODUCIBLE)
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endif()

# Qt: no keywords that clash with other libraries.
add_compile_definitions(QT_NO_KEYWORDS QT_NO_FOREACH)
