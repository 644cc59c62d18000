# Compiler settings shared by every target of the project.

add_compile_options(-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)
if(LUMIVEXA_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

if(LUMIVEXA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Qt: no keywords that clash with other libraries.
add_compile_definitions(QT_NO_KEYWORDS QT_NO_FOREACH)
