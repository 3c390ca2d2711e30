// The small records of the system screens.
#include "screens/screen_records.h"

// Gives storage to the records that screen requests, draws and changes share; those without an
// initialiser start zeroed, while the backlog's replay and the viewer's cell start at none, since
// 0 is a real index.
ListViewState ListView;

// "ゲームを終了しますか？" and "タイトルに戻ってもよろしいですか？"
ConfirmTableState ConfirmTable = {
    {{"\x83\x51\x81\x5B\x83\x80\x82\xF0\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48",
      ConfirmActionQuit, 0xFB},
     {"\x83\x5E\x83\x43\x83\x67\x83\x8B\x82\xC9\x96\xDF\x82\xC1\x82\xC4\x82\xE0\x82\xE6\x82\xEB"
      "\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48",
      ConfirmActionTitle, 0xFF}},
    0};

GlossaryPageState GlossaryPage;
BacklogViewState BacklogView = {{}, 0xFFFF, 0};
CgViewerStateRecord CgViewerState = {-1, 0, 0, 0, 0, 0};

int CgCellUnlocks[CgCellUnlockCount];
