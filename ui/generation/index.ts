// The generation service client: the interface's one way to the local video service. It reads no
// settings: callers hand it the service folder (`comfyDir`, the settings record's `readComfyDir`).
//
//   const status = await getServiceStatus();
//   const { filename, subfolder, type } = await runVideoJob(request, { comfyDir, onProgress, onLog, isCancelled });
//   video.src = resultViewUrl(filename, subfolder, type);

export { getJobStatus, submitVideoJob, type JobResult, type JobStatusRecord } from './jobs';
export { composeReferenceLegend, composeShotVideoPrompt, type ImageNodeRef, type ShotText } from './prompts';
export { ensureProgressSocket, getProgress, type ProgressRecord } from './progress';
export { prepareReferenceImage, uploadReferenceImage } from './references';
export { runVideoJob, type RunOptions, type RunResult } from './run';
export {
  cancelVideoJob,
  fetchWithTimeout,
  getServiceStatus,
  isDesktopHost,
  restartService,
  resultViewUrl,
  serviceGet,
  servicePost,
  startService,
  stopService,
  unloadModels,
  type ServiceStatus,
} from './service';
export type { VideoJobRequest } from './workflow';
