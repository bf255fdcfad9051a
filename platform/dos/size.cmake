# Reports the size of a DOS program after its link (the link itself has
# already failed if the image outgrew its segment).
file(SIZE ${FILE} bytes)
get_filename_component(name ${FILE} NAME)
math(EXPR image "${bytes} - 32")
message(STATUS "${name}: ${bytes} bytes (${image} bytes of code and data in a 65536-byte segment)")
