# Rate meter and amount/rate formatters: portable, used by the popup and lumvex-tool.
add_library(lumvex_meter STATIC
  ${CMAKE_CURRENT_LIST_DIR}/rateMeter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/amountFormat.cpp)
target_include_directories(lumvex_meter PUBLIC ${CMAKE_SOURCE_DIR})
