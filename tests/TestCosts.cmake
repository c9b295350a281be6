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
    media.videodecoder:1=195 media.videodecoder:2=210 media.videodecoder:3=190 media.videodecoder:4=70 media.videodecoder:5=60
    media.avparser:1=60 media.avparser:2=150 media.avmanager:1=133 media.avmanager:2=108
    media.exportmanager:1=100 media.exportmanager:2=120 window.end_to_end=64 window.picture_number=51
    media.imagesequencedecoder=47 media.decodemanager=42 media.audiodecoder=40 remote.client_api=36
    model.projectfile:1=20 model.projectfile:2=16 app.shell_checks=31 window.monitorpanel_gl=30 app.stall_checks:changes=30
    viewer.viewerwidgetendtoend_gl=25 window.monitorpanel=23 app.quit_handover=22 window.colour_card=67)
  set(TESSARIN_TEST_COSTS_SANITIZED
    media.videodecoder:1=230 media.videodecoder:2=205 media.videodecoder:3=405 media.videodecoder:4=160 media.videodecoder:5=170
    media.avmanager:1=200 media.avmanager:2=385 media.bench_frames:1=375 media.bench_frames:2=290 media.bench_frames:3=320
    media.avparser:1=355 media.avparser:2=345 window.picture_number=215 model.projectfile:1=135 model.projectfile:2=105
    media.exportmanager:2=125 media.decodemanager=125 media.audiodecoder=100 window.end_to_end=90 model.projectmanager=85
    viewer.openglviewer=70 viewer.viewerdecoded=65 window.monitorpanel=80 remote.client_api=80 app.quit_handover=75
    app.stall_checks:changes=90 app.stall_checks:sources=105 panels.projectpanel=57 app.shell_checks=90
    window.monitorpanel_gl=70 window.colour_card=65)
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
