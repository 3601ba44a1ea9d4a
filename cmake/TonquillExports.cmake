# tonquill_export_only(<shared library target> <export list file>)
#
# The library exports exactly the names of the export list (one name a line,
# kept in ordinal order); a version script made from that list hides the rest.
function(tonquill_export_only target export_list)
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(STRINGS ${export_list} export_names)
  list(JOIN export_names ";\n    " export_body)
  file(CONFIGURE OUTPUT ${version_script} CONTENT "{\n  global:\n    ${export_body};\n  local: *;\n};\n")
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${version_script})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${version_script}")
endfunction()
