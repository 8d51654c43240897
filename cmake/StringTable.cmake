# orvalis_embed_text(TARGET FILE SYMBOL): compiles the text of FILE into TARGET as the
# NUL-terminated array orvalis::platform::SYMBOL. The project reconfigures when FILE changes.
function(orvalis_embed_text target file symbol)
  file(READ ${file} content HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  file(CONFIGURE OUTPUT ${generated} CONTENT
"// Generated from ${file}; edit that file instead.
namespace orvalis::platform {
extern const char ${symbol}[];
const char ${symbol}[] = {${bytes} 0};
}  // namespace orvalis::platform
")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  target_sources(${target} PRIVATE ${generated})
endfunction()
