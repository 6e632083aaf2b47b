# The popup's portable decisions and caption geometry (tested natively), and on
# Windows the caption-button subclass and the popup window itself.
add_library(lumvex_popup_logic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/popupLogic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/captionGeometry.cpp)
target_include_directories(lumvex_popup_logic PUBLIC ${CMAKE_SOURCE_DIR})

if(WIN32)
  add_library(lumvex_caption_buttons STATIC ${CMAKE_CURRENT_LIST_DIR}/captionButtons.cpp)
  target_link_libraries(lumvex_caption_buttons PUBLIC lumvex_popup_logic gdi32 user32)

  # The popup reads the traffic counters and formats them with the meter's code.
  if(TARGET lumvex_meter AND TARGET lumvex_traffic)
    add_library(lumvex_popup STATIC ${CMAKE_CURRENT_LIST_DIR}/statPopup.cpp ${CMAKE_CURRENT_LIST_DIR}/itemText.cpp)
    target_link_libraries(lumvex_popup PUBLIC lumvex_caption_buttons lumvex_meter lumvex_traffic)
  endif()
endif()
