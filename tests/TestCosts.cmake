# The seconds the longest tests take, measured on eight busy cores: CTest
# starts the costliest first, so a fresh tree (which has no record of earlier
# runs) does not leave its longest tests, the frame check's shares added last
# among them, to run alone at the end. A tree that has run keeps CTest's own
# record instead. The sanitizer builds spend their time differently.
# Gives the tests of the folder it is called in their costs: once this folder's
# tests exist, and again by the frame check's, added in the top folder (where
# this folder's variables are out of scope: the tables are the function's own).
function(tessarin_set_test_costs)
  set(TESSARIN_TEST_COSTS_OPTIMISED
    media.bench_frames:1=231 media.bench_frames:2=234 media.bench_frames:3=224
    media.videodecoder:1=195 media.videodecoder:2=210 media.videodecoder:3=190 media.videodecoder:4=130
    media.avparser:1=60 media.avparser:2=150 media.avmanager:1=133 media.avmanager:2=108
    media.exportmanager:1=100 media.exportmanager:2=120 window.end_to_end=64 window.picture_number=51
    media.imagesequencedecoder=47 media.decodemanager=42 media.audiodecoder=40 remote.client_api=36
    model.projectfile:1=20 model.projectfile:2=16 app.shell_checks=31 window.monitorpanel_gl=30 app.stall_checks:changes=30
    viewer.viewerwidgetendtoend_gl=25 window.monitorpanel=23 app.quit_handover=22 window.colour_card=67)
  set(TESSARIN_TEST_COSTS_SANITIZED
    media.bench_frames:1=517 media.bench_frames:2=477 media.bench_frames:3=480
    media.videodecoder:1=380 media.videodecoder:2=370 media.videodecoder:3=510 media.videodecoder:4=590
    media.avparser:1=460 media.avparser:2=430 media.avmanager:1=173 media.avmanager:2=282
    media.exportmanager:2=143 model.projectfile:1=130 model.projectfile:2=150 media.decodemanager=160 window.picture_number=121
    media.audiodecoder=103 window.end_to_end=94 viewer.openglviewer=93 model.projectmanager=92
    viewer.viewerdecoded=91 window.monitorpanel=90 remote.client_api=86 app.quit_handover=85
    app.stall_checks:changes=80 app.stall_checks:sources=60 panels.projectpanel=57 app.shell_checks=50
    window.monitorpanel_gl=45 window.colour_card=150)
  if(TESSARIN_SANITIZE OR TESSARIN_TSAN)
    set(costs ${TESSARIN_TEST_COSTS_SANITIZED})
  else()
    set(costs ${TESSARIN_TEST_COSTS_OPTIMISED})
  endif()
  foreach(entry IN LISTS costs)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 seconds)
    if(TEST "${name}")
      set_tests_properties("${name}" PROPERTIES COST ${seconds})
    endif()
  endforeach()
endfunction()
tessarin_set_test_costs()
