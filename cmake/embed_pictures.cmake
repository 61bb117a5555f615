# cmake -DOUT=file.cpp -DENTRIES="type:id:path;..." -DPROGRAM=mainapp
#       -DREGISTER=RegisterMainProgramResources -P embed_pictures.cmake
# Writes a C++ file that holds every picture's bytes and registers them by
# resource number, in namespace lockvane::PROGRAM beside PROGRAM/resources/resources.h.
set(body "// Generated at build time from ${PROGRAM}/resources; do not edit.\n#include \"${PROGRAM}/resources/resources.h\"\n\n#include \"platform/mfc/resources.h\"\n\nnamespace lockvane::${PROGRAM} {\nnamespace {\n\n")
set(table "")
foreach(entry ${ENTRIES})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 type)
  list(GET parts 1 id)
  list(GET parts 2 path)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const std::uint8_t k${type}${id}[] = {${bytes}};\n")
  string(APPEND table "    {mfc::ResourceType::${type}, ${id}, k${type}${id}, sizeof(k${type}${id})},\n")
endforeach()
string(APPEND body "\nconst mfc::ResourceEntry kEntries[] = {\n${table}};\n\n}  // namespace\n\nvoid ${REGISTER}() { mfc::AddResources(kEntries); }\n\n}  // namespace lockvane::${PROGRAM}\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
