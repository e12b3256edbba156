// Texts of the wizard's string table, by their ids, and the texts of its dialog templates.
#pragma once

#include <string_view>

inline constexpr std::string_view IDS_NEW_INSTALL = "全新安装";                                                   // 146
inline constexpr std::string_view IDS_UPGRADE = "升级安装";                                                       // 147
inline constexpr std::string_view IDS_UNINSTALL = "卸载";                                                         // 148
inline constexpr std::string_view IDS_INSTALL = "安装";                                                           // 149
inline constexpr std::string_view IDS_NEW_INSTALL_NOTE = "全新安装模式：如果您从未安装过本产品，请选择本模式。";  // 150
inline constexpr std::string_view IDS_UPGRADE_NOTE =
    "升级安装模式：如果您已经安装过本产品，需要进行升级更新，请选择本模式。";  // 151
inline constexpr std::string_view IDS_UNINSTALL_NOTE =
    "卸载模式：如果您选择了卸载模式，点击下一步后将开始卸载本产品。";          // 152
inline constexpr std::string_view IDS_SETTINGS_KEY = "莫凡塔软件";             // 176
inline constexpr std::string_view IDS_SHEET_CAPTION = "TonelQX安装程序向导";   // 177
inline constexpr std::string_view IDS_CLOSE = "关闭";                          // 178
inline constexpr std::string_view IDS_COPY_FAILED_HEAD = "复制以下文件失败:";  // 179
inline constexpr std::string_view kTextExtractFailedHead = "解压以下文件失败:";
inline constexpr std::string_view kTextScriptFailedHead = "执行以下升级脚本失败:";
inline constexpr std::string_view IDS_INSTALL_DONE = "安装完毕。";                     // 180
inline constexpr std::string_view IDS_UNINSTALL_DONE = "卸载完毕。";                   // 181
inline constexpr std::string_view IDS_CONFIRM_UNINSTALL = "将卸载本产品，是否继续？";  // 185
inline constexpr std::string_view IDS_CONFIRM_UNINSTALL_CAPTION = "卸载提示";          // 186
inline constexpr std::string_view IDS_FINISH = "完成";                                 // 187
inline constexpr std::string_view IDS_CLOSING_PROCESSES = "正在关闭TonelQX相关进程";   // 188
inline constexpr std::string_view IDS_TITLE_INSTALLING = "安装向导-正在安装";          // 189
inline constexpr std::string_view IDS_TITLE_UPGRADING = "安装向导-正在升级";           // 190
inline constexpr std::string_view IDS_TITLE_UNINSTALLING = "安装向导-正在卸载";        // 191
inline constexpr std::string_view IDS_FREE_SPACE_FAILED = "获取磁盘剩余空间失败";      // 192
inline constexpr std::string_view IDS_FREE_SPACE = "剩余磁盘空间: %dMB";               // 193
inline constexpr std::string_view IDS_BROWSE_TITLE = "安装目录";                       // 194
inline constexpr std::string_view IDS_NEXT = "下一步";                                 // 195
inline constexpr std::string_view IDS_TITLE_FACE = "宋体";                             // 196
inline constexpr std::string_view IDS_LANGUAGE_MISMATCH =
    "正在安装版本的语言与当前已安装版本的语言不一致,需要先卸载，然后再安装";                  // 197
inline constexpr std::string_view IDS_NEEDS_64_BIT = "此应用程序必须安装在64位操作系统中！";  // 199
inline constexpr std::string_view IDS_BIT_MISMATCH =
    "正在安装版本是%d位,当前已安装版本是%d,需要先卸载，然后再安装";                                     // 200
inline constexpr std::string_view IDS_ROLLING_BACK = "安装失败,正在回退";                               // 203
inline constexpr std::string_view IDS_ROLLED_BACK = "安装失败,回退完成";                                // 204
inline constexpr std::string_view IDS_UPGRADE_SCRIPTS_FAILED = "升级脚本执行失败, 请查看日志文件: %s";  // 205

// The wizard's own refusals, beside the string table's texts.
inline constexpr std::string_view kTextEmptyInstallDir = "请输入安装目录。";
inline constexpr std::string_view kTextDriveRootInstallDir = "不能安装到磁盘根目录，请选择一个文件夹。";
inline constexpr std::string_view kTextSetupFolderInstallDir =
    "不能安装到安装程序所在的文件夹或其中的文件夹，请选择其他文件夹。";
// The question before a new install into a folder that holds anything and is not the product's installation: the
// head, the folder, the question.
inline constexpr std::string_view kTextFolderHoldsFiles = "安装目录已存在, 其中已有其他文件: ";
inline constexpr std::string_view kTextInstallThereAnyway = "\n是否仍要安装到此目录?";
// Between the folder and the question, when the folder holds files at the names of the product's files: the head, the
// names, and the end of a list cut short.
inline constexpr std::string_view kTextFilesWrittenOver = "\n安装将覆盖以下文件, 卸载时将删除它们: ";
inline constexpr std::string_view kTextAndMore = " 等";
// Then, where the folder holds an install log that is not the product's: the head and the log's name.
inline constexpr std::string_view kTextLogAppended = "\n安装将保留以下文件的内容并在其后追加日志, 卸载时将删除它: ";
inline constexpr std::string_view kTextBadLanguage = "安装程序文件名中的语言无效: ";
inline constexpr std::string_view kTextNoPackageFolder =
    "安装程序所在的文件夹中没有安装包文件夹package，无法安装。请将package文件夹与安装程序放在同一文件夹中后重新运行。";
inline constexpr std::string_view kTextNothingToInstall = "没有可安装的组件，安装包文件夹package中没有本产品的安装包。";
inline constexpr std::string_view kTextWorkerNotStarted = "无法启动安装线程，请关闭安装程序后重试。";
// Cancel's box while a run is under way, naming the run: an install, an upgrade, an uninstall, a failed run's
// rollback.
inline constexpr std::string_view kTextCancelDuringRun = "正在执行安装任务，请等待完成后再关闭安装程序。";
inline constexpr std::string_view kTextCancelDuringUpgrade = "正在执行升级任务，请等待完成后再关闭安装程序。";
inline constexpr std::string_view kTextCancelDuringUninstall = "正在执行卸载任务，请等待完成后再关闭安装程序。";
inline constexpr std::string_view kTextCancelDuringRollback = "正在执行回退任务，请等待完成后再关闭安装程序。";
// The result after a rollback that left files of the run behind: string 204 with string 154 "失败" in place of
// its "完成".
inline constexpr std::string_view kTextRollbackFailed = "安装失败,回退失败";
// The same three of a failed upgrade, which is taken back to the installation as it was before: strings 203 and 204
// with "升级" in place of "安装", and the result after a whole rollback also says that nothing changed.
inline constexpr std::string_view kTextUpgradeRollingBack = "升级失败,正在回退";
inline constexpr std::string_view kTextUpgradeRolledBack = "升级失败,回退完成,产品未作改动";
inline constexpr std::string_view kTextUpgradeRollbackFailed = "升级失败,回退失败";
// The result of an uninstall that removed the links and the registry entries but none of the program files.
inline constexpr std::string_view kTextUninstallLeftFiles = "卸载未完成, 程序文件未删除。";

// The captions of the message boxes' buttons, as the system gives them in Chinese.
inline constexpr std::string_view kTextOk = "确定";
inline constexpr std::string_view kTextCancel = "取消";

// Captions and texts of the dialog templates.
inline constexpr std::string_view kPageCaption = "Tonel-QX 安装程序";
inline constexpr std::string_view kModeTitle = "安装向导-安装方式选择";
inline constexpr std::string_view kModePrompt = "请选择需要的安装方式";
inline constexpr std::string_view kModeNoteBox = "安装说明";
inline constexpr std::string_view kPathTitle = "安装向导-选择安装路径";
inline constexpr std::string_view kPathWelcome = "    本向导将指引你完成安装进程。";
inline constexpr std::string_view kPathAdvice =
    "    在开始安装之前，建议先关闭其他所有应用程序。这将允许安装程序更新指定的系统文件，而不需要重新启动你的计算机。";
inline constexpr std::string_view kPathHint =
    "    安装程序将安装在下列文件夹。如需安装到不同文件夹，请单击[浏览(B)]，并选择其他的文件夹。单击[下一步(N)]继续。";
inline constexpr std::string_view kPathLabel = "安装目录";
inline constexpr std::string_view kPathBrowse = "浏览";
inline constexpr std::string_view kContentTitle = "安装向导-选择安装版本";
inline constexpr std::string_view kContentPrompt = "请选择安装版本";
inline constexpr std::string_view kContentEditionBox = "版本";
inline constexpr std::string_view kContentStandalone = "单机版";
inline constexpr std::string_view kContentDistributed = "分布式版";
inline constexpr std::string_view kCompleteTitle = "安装向导-完成";
inline constexpr std::string_view kUpdateTitle = "安装向导-升级内容列表";
inline constexpr std::string_view kUpdatePrompt = "升级内容列表";
inline constexpr std::string_view kMysqlStartNotFound = "执行mysql服务启动脚本: 未找到 ";
inline constexpr std::string_view kViewerStartNotFound = "执行pvane服务启动脚本: 未找到 ";
